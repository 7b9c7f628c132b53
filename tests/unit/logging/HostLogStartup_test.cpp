#include "logging/U_LogFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "systools/OvSysTools.h"
#include "unit/logging/LogTestSupport.h"

using logtest::TScopedEnv;
using logtest::TTempDir;

// The program's host log reads the program's ini file while the program starts, so this runs a fresh copy of
// the test program (a death-test child) with a configuration folder of our own.
TEST(HostLogStartup, LogConfiguredInTheIniFileIsWrittenFromTheFirstRecord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTempDir dir;
    TScopedEnv config("XDG_CONFIG_HOME", dir.Path().string());
    const std::string iniName = std::filesystem::path(GetIniFileName()).filename().string();
    const std::string iniFolder = dir / "Orvane/OrvanePlugin";
    std::filesystem::create_directories(iniFolder);
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(LibFullName()).replace_extension(".ini")))
        << "an ini file beside the test program would win";
    logtest::WriteBytes(iniFolder + "/" + iniName, "[Log]\nFileName=" + dir / "logs/host_%Date%.log" + "\n");

    EXPECT_EXIT(
        {
            if (!HostLogEnabled()) {
                std::exit(2);
            }
            HostLog(nullptr, "first", lkInfo);
            HostLog(nullptr, "second", lkError, "a\r\nb");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().find('%'), std::string::npos) << files[0];
    const auto log = logtest::ReadTraceLog(files[0].string());
    ASSERT_EQ(log.Records.size(), 2u);
    EXPECT_EQ(log.Records[0].Field("Value"), "first");
    EXPECT_EQ(log.Records[1].Header("DataID"), "Error");
    EXPECT_EQ(log.Records[1].Field("Params"), "a\r\nb: \r\n");
}

TEST(HostLogStartup, WithoutIniFileTheHostLogIsOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTempDir dir;
    TScopedEnv config("XDG_CONFIG_HOME", dir.Path().string());
    EXPECT_EXIT({ std::exit(HostLogEnabled() ? 1 : 0); }, ::testing::ExitedWithCode(0), "");
}
