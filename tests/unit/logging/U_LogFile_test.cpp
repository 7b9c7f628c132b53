/*
 * Tests the program-wide host log calls through THostLogCapture, which points the host log at a
 * scratch file for each test. Each test logs through HostLog or the exception helpers and then
 * parses the file. Kinds map to Message or Error records, a silent kind writes nothing, and extra
 * data becomes a parameter. An inactive log writes no file at all.
 */
#include "logging/U_LogFile.h"

#include <gtest/gtest.h>

#include "support/HostLogCapture.h"
#include "unit/logging/LogTestSupport.h"

using logtest::ReadTraceLog;

namespace {

// Polymorphic, so its dynamic class name appears in the TraceID header.
struct TWebServer {
    virtual ~TWebServer() = default;
};

// Points the program's host log at a scratch file, whatever the program's ini file said, and switches it off after.
class HostLogCalls : public ::testing::Test {
protected:
    // Every test below needs the captured host log to be on.
    void SetUp() override { ASSERT_TRUE(HostLogEnabled()); }

    THostLogCapture Capture;
    // Declared after Capture, so the capture already exists when its file name is read.
    const std::string LogFile = Capture.FileName();
};

} // namespace

// Six kinds are logged but only five records are expected, because lkSilent writes nothing. The
// index i moves only for kinds that write, which lines each record up with its kind.
TEST_F(HostLogCalls, KindsMapToMessageAndErrorRecordsAndSilentWritesNothing) {
    const std::pair<THostLogKind, const char*> kinds[] = {{lkError, "Error"},  {lkWarning, "Message"},
                                                          {lkInfo, "Message"}, {lkDebug, "Message"},
                                                          {lkSilent, nullptr}, {lkSummary, "Message"}};
    for (const auto& [kind, expected] : kinds) {
        HostLog(nullptr, "kind " + std::to_string(kind), kind);
    }
    const auto records = ReadTraceLog(LogFile).Records;
    ASSERT_EQ(records.size(), 5u);
    std::size_t i = 0;
    for (const auto& [kind, expected] : kinds) {
        if (expected != nullptr) {
            EXPECT_EQ(records[i].Header("DataID"), expected);
            EXPECT_EQ(records[i].Field("Value"), "kind " + std::to_string(kind));
            ++i;
        }
    }
}

// The data text becomes the one parameter name, with an empty value appended after ": ". A call
// without data leaves only the Value field.
TEST_F(HostLogCalls, DataBecomesTheOnlyParameterName) {
    TWebServer server;
    HostLog(&server, "Headers:", lkDebug, "Host: x\r\nOrigin: y");
    HostLog(&server, "No data", lkInfo);
    const auto records = ReadTraceLog(LogFile).Records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Header("TraceID").rfind("TWebServer(0x", 0), 0u);
    EXPECT_EQ(records[0].Field("Params"), "Host: x\r\nOrigin: y: \r\n");
    EXPECT_EQ(records[1].BlockFields.size(), 1u);
}

// Records read "context: Exception <class>: message", and an empty context drops the prefix. A
// thrown int has no std class, so only the start of its text is checked. Calling
// HostLogCurrentException outside a handler writes nothing, so five calls give four records.
TEST_F(HostLogCalls, ExceptionsBecomeErrorRecordsWithTheirClassAndContext) {
    HostLogException(nullptr, "Stopping HTTP/HTTPS server", std::runtime_error("boom"));
    HostLogException(nullptr, "", std::logic_error("bad"));
    try {
        throw 7;
    } catch (...) {
        HostLogCurrentException(nullptr, "ThttpDaemon.Execute");
    }
    try {
        throw std::out_of_range("index");
    } catch (...) {
        HostLogCurrentException(nullptr, "");
    }
    HostLogCurrentException(nullptr, "not in a handler");
    const auto records = ReadTraceLog(LogFile).Records;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].Header("DataID"), "Error");
    EXPECT_EQ(records[0].Field("Value"), "Stopping HTTP/HTTPS server: Exception runtime_error: boom");
    EXPECT_EQ(records[1].Field("Value"), "Exception logic_error: bad");
    EXPECT_EQ(records[2].Field("Value").rfind("ThttpDaemon.Execute: Exception ", 0), 0u);
    EXPECT_EQ(records[3].Field("Value"), "Exception out_of_range: index");
}

// Once the tracer is off, neither plain nor exception calls create the file, and HostLogEnabled
// reports the log as off.
TEST_F(HostLogCalls, InactiveLogWritesNothing) {
    HostLoger()->Tracer().SetActive(false);
    HostLog(nullptr, "lost", lkError);
    HostLogException(nullptr, "lost", std::runtime_error("x"));
    EXPECT_FALSE(std::filesystem::exists(LogFile));
    EXPECT_FALSE(HostLogEnabled());
}
