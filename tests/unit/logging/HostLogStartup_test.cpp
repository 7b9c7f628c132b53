#include "logging/U_LogFile.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "systools/OvSysTools.h"
#include "unit/logging/LogTestSupport.h"

extern char** environ;

using logtest::TScopedEnv;
using logtest::TTempDir;

// The program's host log reads the program's ini file while the program starts, so these tests run a fresh copy
// of the test program with a configuration folder of their own. The log holds every record from the first one a
// unit writes while the program starts to the last one written while its objects are destroyed.

namespace {

constexpr const char* ChildModeVariable = "ORVANE_HOSTLOG_STARTUP_CHILD";

// A unit's object that logs while the program's objects are created and destroyed, as the web server does.
struct TLogsAtExit {
    TLogsAtExit() { HostLog(this, "created", lkInfo); }
    ~TLogsAtExit() { HostLog(this, "destroyed", lkSummary); }
    TLogsAtExit(const TLogsAtExit&) = delete;
    TLogsAtExit& operator=(const TLogsAtExit&) = delete;
};
const TLogsAtExit LogsAtExit;

// Runs this program's child test in the given mode; returns its exit status.
int RunChild(const std::string& Mode) {
    TScopedEnv mode(ChildModeVariable, Mode);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=HostLogStartupChild.*";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(HostLogStartupChild, RunsOnlyWhenStartedByTheTestsBelow) {
    const char* mode = std::getenv(ChildModeVariable);
    if (mode == nullptr) {
        GTEST_SKIP() << "a child of the HostLogStartup tests";
    }
    if (std::string(mode) == "off") {
        EXPECT_FALSE(HostLogEnabled());
        return;
    }
    ASSERT_TRUE(HostLogEnabled());
    HostLog(nullptr, "first", lkInfo);
    HostLog(nullptr, "second", lkError, "a\r\nb");
}

TEST(HostLogStartup, LogConfiguredInTheIniFileIsWrittenFromTheFirstRecordToTheLast) {
    TTempDir dir;
    TScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    const std::string iniName = std::filesystem::path(GetIniFileName()).filename().string();
    const std::string iniFolder = dir / "Orvane/OrvanePlugin";
    std::filesystem::create_directories(iniFolder);
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(LibFullName()).replace_extension(".ini")))
        << "an ini file beside the test program would win";
    logtest::WriteBytes(iniFolder + "/" + iniName, "[Log]\nFileName=" + dir / "logs/host_%Date%.log" + "\n");

    ASSERT_EQ(RunChild("log"), 0);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().find('%'), std::string::npos) << files[0];
    const auto log = logtest::ReadTraceLog(files[0].string());
    ASSERT_EQ(log.Records.size(), 4u);
    EXPECT_EQ(log.Records[0].Field("Value"), "created");
    EXPECT_EQ(log.Records[1].Field("Value"), "first");
    EXPECT_EQ(log.Records[2].Header("DataID"), "Error");
    EXPECT_EQ(log.Records[2].Field("Params"), "a\r\nb: \r\n");
    EXPECT_EQ(log.Records[3].Field("Value"), "destroyed");
    EXPECT_EQ(log.Records[3].Header("TraceID").rfind("TLogsAtExit(0x", 0), 0u);
}

TEST(HostLogStartup, WithoutIniFileTheHostLogIsOff) {
    TTempDir dir;
    TScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    EXPECT_EQ(RunChild("off"), 0);
}
