#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A private XDG_CONFIG_HOME for each test, so the browser folders live in a temporary tree.
class TConfigHomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string Template = (std::filesystem::temp_directory_path() / "orvane-browser-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        FHome = Template;
        const char* Old = std::getenv("XDG_CONFIG_HOME");
        FHadOld = Old != nullptr;
        if (Old)
            FOld = Old;
        setenv("XDG_CONFIG_HOME", FHome.c_str(), 1);
    }
    void TearDown() override {
        if (FHadOld)
            setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code Ignored;
        std::filesystem::remove_all(FHome, Ignored);
    }

    const std::filesystem::path& Home() const { return FHome; }

private:
    std::filesystem::path FHome;
    std::string FOld;
    bool FHadOld = false;
};

// Runs a shell command and returns what it printed on standard output.
inline std::string CommandOutput(const std::string& Command) {
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
    std::string Output;
    if (!Pipe)
        return Output;
    char Buffer[4096];
    std::size_t Count = 0;
    while ((Count = std::fread(Buffer, 1, sizeof Buffer, Pipe.get())) > 0)
        Output.append(Buffer, Count);
    return Output;
}

// Single-quotes a word for the shell.
inline std::string ShellQuoted(const std::string& Word) {
    std::string Result = "'";
    for (const char C : Word)
        Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Result + "'";
}
