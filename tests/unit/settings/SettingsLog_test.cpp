/*
 * Checks the host-log records written by the domain list and the settings object. The records are
 * read back from the file that THostLogCapture supplies. SetUp stops each test at once when
 * HostLogEnabled is false.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"
#include "support/HostLogCapture.h"
#include "unit/logging/LogTestSupport.h"

namespace {

using logtest::ReadTraceLog;
using logtest::TTempDir;

// Points the host log at a scratch file for the records of the settings and the domain list.
class SettingsLog : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(HostLogEnabled()); }

    TTempDir Dir;
    THostLogCapture Capture;
    // Members are built in declaration order, so Capture exists before its file name is taken.
    const std::string LogFile = Capture.FileName();
};

// A refusal with no handler leaves no record, a confirmed Referer domain logs "ADDED" with its
// port, and a refused Origin logs "CANCELED". That gives exactly two records, each traced under
// the list's type and address.
TEST_F(SettingsLog, ConfirmationsAreRecordedAndQuietRefusalsAreNot) {
    TDomainListPlus List;
    EXPECT_FALSE(List.IsTrusted("https://quiet.example", ""));
    bool Answer = true;
    List.SetOnConfirmDomain([&](const std::string&, const std::string&) { return Answer; });
    EXPECT_TRUE(List.IsTrusted("https://bank.example", "https://Partner.Example:8443/x"));
    Answer = false;
    EXPECT_FALSE(List.IsTrusted("https://refused.example", ""));

    const auto Records = ReadTraceLog(LogFile).Records;
    ASSERT_EQ(Records.size(), 2u);
    EXPECT_EQ(Records[0].Field("Value"), "Trusted domain ADDED: partner.example:8443");
    EXPECT_EQ(Records[0].Header("TraceID").rfind("TDomainListPlus(0x", 0), 0u);
    EXPECT_EQ(Records[1].Field("Value"), "Trusted domain CANCELED: refused.example");
}

TEST_F(SettingsLog, CurrentSettingsRecordCarriesTheSettingsText) {
    THostSettings Host((Dir / "settings.ini"));
    Host.Load();
    Host.LogSettings();
    const auto Records = ReadTraceLog(LogFile).Records;
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Field("Value"), "Current settings");
    EXPECT_EQ(Records[0].Header("TraceID").rfind("THostSettings(0x", 0), 0u);
    // Params holds the settings text followed by ": " and CRLF.
    EXPECT_EQ(Records[0].Field("Params"), Host.SettingsText() + ": \r\n");
}

} // namespace
