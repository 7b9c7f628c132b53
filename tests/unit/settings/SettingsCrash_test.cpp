#include "settings/U_Settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "SettingsFixture.h"

namespace {

constexpr int CrashExitCode = 86;
std::atomic<bool> CrashOnRename{false};

} // namespace

// Fault injection: this program's own rename replaces the C library's, so a child process can die at the
// exact moment the settings file would be replaced, after the temporary file was written and flushed.
extern "C" int rename(const char* From, const char* To) noexcept {
    if (CrashOnRename.load())
        _exit(CrashExitCode);
    return renameat(AT_FDCWD, From, AT_FDCWD, To);
}

namespace {

namespace fs = std::filesystem;

class SettingsCrash : public SettingsFolder {};

TEST_F(SettingsCrash, CrashBeforeTheRenameLeavesThePreviousFile) {
    const fs::path Ini = Dir() / "settings.ini";
    {
        THostSettings Host(Ini.string());
        Host.Load();
        Host.SetIdleTime(120);
        Host.Server().SetDomains("bank.example");
        Host.Save();
    }
    const std::string Before = ReadFile(Ini);
    ASSERT_NE(Before.find("IdleTime=120"), std::string::npos);

    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        THostSettings Host(Ini.string());
        Host.Load();
        Host.SetIdleTime(999);
        Host.Server().SetDomains("bank.example;evil.example");
        CrashOnRename = true;
        try {
            Host.Save();
        } catch (...) {
        }
        _exit(0);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    ASSERT_EQ(WEXITSTATUS(Status), CrashExitCode) << "the save never reached the rename";

    EXPECT_EQ(ReadFile(Ini), Before);
    // The new text reached a temporary file beside it, which the crash left behind.
    int Leftovers = 0;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Dir()))
        if (Entry.path() != Ini) {
            ++Leftovers;
            EXPECT_NE(ReadFile(Entry.path()).find("IdleTime=999"), std::string::npos);
        }
    EXPECT_EQ(Leftovers, 1);

    THostSettings After(Ini.string());
    After.Load();
    EXPECT_EQ(After.IdleTime(), 120);
    EXPECT_EQ(After.Server().Domains(), "bank.example");
    EXPECT_FALSE(After.IsChanged());
}

} // namespace
