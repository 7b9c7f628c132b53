/*
 * Tests the plugin logger, which is configured from an ini file and writes trace records through
 * its tracer. Each fixture test writes its own ini file and builds a logger from it, then reads
 * the log back with ReadTraceLog. Some tests compare exact bytes after removing the version header
 * and the time stamps. The static helpers that name objects, format parameters and name trace
 * types are tested on their own. The last test checks how a log that cannot be written turns
 * itself off.
 */
#include "logging/OvPluginLogerBase.h"

#include <gtest/gtest.h>

#include "platform/ThreadId.h"
#include "systools/DateTime.h"
#include "unit/logging/LogTestSupport.h"

using logtest::ReadTraceLog;
using logtest::TTempDir;
using logtest::WriteBytes;

namespace {

// Polymorphic, so the logger can name a sender by its dynamic class; the expected texts read
// "ThttpThread(0x...)".
struct ThttpThread {
    virtual ~ThttpThread() = default;
};

// Prints the address in upper-case hex, zero-padded to at least Digits digits: with the default 4,
// an address 0x1A2B gives "1A2B". Longer addresses are never cut. A pointer value in a record is
// expected with 8 digits.
std::string Hex(const void* Address, int Digits = 4) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", Digits,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(Address)));
    return text;
}

// Builds the thread header the logger puts in each record, with the id zero-padded to at least
// four hex digits.
std::string ThreadField() {
    char text[32];
    std::snprintf(text, sizeof text, "[ThreadID: 0x%04llX]", static_cast<unsigned long long>(CurrentThreadId()));
    return text;
}

// A logger configured from an ini file of its own, with quick retries.
class PluginLoger : public ::testing::Test {
protected:
    // DevMode=0 and a FileName key are all the logger needs to switch on. The one-millisecond
    // retry delay keeps the failure tests from waiting on retries.
    std::unique_ptr<TOvPluginLogerBase> Configure(const std::string& LogFileName) {
        WriteBytes(dir / "host.ini", "[Server]\nDevMode=0\n[Log]\nFileName=" + LogFileName + "\n");
        auto loger = std::make_unique<TOvPluginLogerBase>(dir / "host.ini");
        loger->Tracer().SetRetryDelay(1);
        return loger;
    }
    std::string Bytes() const { return logtest::ReadBytes(dir / "host.log"); }
    // The file without its mark, version header and each record's time stamp.
    std::string RecordsWithoutTimeStamps() const {
        const std::string bytes = Bytes();
        const auto log = ReadTraceLog(dir / "host.log");
        // Drops the mark and the version header by skipping everything up to the end of the parsed
        // VersionInfo text.
        std::string rest = bytes.substr(bytes.find(log.VersionInfo) + log.VersionInfo.size());
        std::string result;
        while (!rest.empty()) {
            // Each record starts with a 25-character time stamp, and it is dropped here; this
            // count must match the width the logger writes.
            rest.erase(0, 25);
            // A new record starts where a CRLF is followed by "[". The CRLF stays with the record
            // it ends. Body lines in these tests start with a space or a field name, so they are
            // not split.
            const auto next = rest.find("\r\n[");
            const auto end = next == std::string::npos ? rest.size() : next + 2;
            result += rest.substr(0, end);
            rest.erase(0, end);
        }
        return result;
    }

    // A fresh scratch folder for each test, holding both the ini file and the log.
    TTempDir dir;
};

} // namespace

// With no ini file, the logger stays off and keeps its default name. An ini file without FileName
// also leaves it off, and a message then creates no file at all.
TEST_F(PluginLoger, MissingIniOrKeyLeavesTheLogOff) {
    TOvPluginLogerBase noIni(dir / "missing.ini");
    EXPECT_FALSE(noIni.Active());
    EXPECT_EQ(noIni.FileName(), "C:\\Log.log");

    WriteBytes(dir / "other.ini", "[Log]\nLevel=3\n");
    TOvPluginLogerBase noKey(dir / "other.ini");
    EXPECT_FALSE(noKey.Active());
    noKey.Message(nullptr, "nothing");
    EXPECT_FALSE(std::filesystem::exists(noKey.FileName()));
}

// %Date% is replaced once, at construction, in yyyymmdd form. With npNone the name never rolls
// over. The logger writes in direct mode and turns off after a write error.
TEST_F(PluginLoger, ConfiguredLogIsOnWithItsDateFixedAtStart) {
    auto loger = Configure(dir / "host_%Date%.log");
    const std::string today = FormatDateTime("yyyymmdd", Now());
    EXPECT_TRUE(loger->Active());
    EXPECT_EQ(loger->FileName(), dir / ("host_" + today + ".log"));
    EXPECT_EQ(loger->Tracer().NamePeriod(), npNone);
    EXPECT_TRUE(loger->Tracer().Direct());
    EXPECT_TRUE(loger->Tracer().DisableOnError());
}

// SetFileName is ignored while the tracer is active, and an empty name is ignored even when it is
// off. %PID% is replaced with the process id.
TEST_F(PluginLoger, FileNameChangesOnlyWhileTheTracerIsOff) {
    auto loger = Configure(dir / "host.log");
    ASSERT_TRUE(loger->Active());
    loger->SetFileName(dir / "other.log");
    EXPECT_EQ(loger->FileName(), dir / "host.log");
    loger->Tracer().SetActive(false);
    loger->SetFileName("");
    EXPECT_EQ(loger->FileName(), dir / "host.log");
    loger->SetFileName(dir / "%PID%.log");
    EXPECT_EQ(loger->FileName(), dir / (std::to_string(::getpid()) + ".log"));
}

// The version header is written ahead of the first record. It starts with the tracer type, holds
// the tracer ID, host and OS lines, and spans exactly 8 line breaks.
TEST_F(PluginLoger, VersionHeaderNamesTheTracerHostAndSystem) {
    auto loger = Configure(dir / "host.log");
    loger->Message(nullptr, "x");
    const std::string info = ReadTraceLog(dir / "host.log").VersionInfo;
    EXPECT_EQ(info.rfind("OrvanePluginTracer:\r\n  LogType:      OrvanePluginTracer\r\n", 0), 0u) << info;
    EXPECT_NE(info.find("\r\n  ID:           " + loger->Tracer().ID() + "\r\n  Host Name:    "), std::string::npos);
    EXPECT_NE(info.find("\r\n  OS Version:   "), std::string::npos) << info;
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 8);
    EXPECT_NE(loger->Tracer().ID(), "0");
}

// Worked layout: the message text becomes the Value field. The data becomes a parameter name with
// an empty value, so each of its lines is indented by one space and the last one gains ": ". That
// gives 24 bytes, announced as "#1\24". The record header is followed by the block's byte count,
// CRLF, the block itself and a closing CRLF.
TEST_F(PluginLoger, ConnectionRecordWithATwoLineBodyHasTheExactBytes) {
    auto loger = Configure(dir / "host.log");
    ThttpThread connection;
    loger->Message(&connection, "Data:", {"line one\r\nline two"});
    const std::string info = "ThttpThread(0x" + Hex(&connection) + ")";
    const std::string params = " line one\r\n line two: \r\n";
    const std::string block = "Value: Data:\r\nParams:#1\\" + std::to_string(params.size()) + "\r\n" + params;
    EXPECT_EQ(RecordsWithoutTimeStamps(), "[TraceID: " + info + "]" + ThreadField() +
                                              "[DataID: Message][ObjectInfo: Object=\"" + info + "\"]" +
                                              std::to_string(block.size()) + "\r\n" + block + "\r\n");
    const auto record = ReadTraceLog(dir / "host.log").Records.at(0);
    EXPECT_EQ(record.Field("Params"), "line one\r\nline two: \r\n");
}

// With no sender there is no TraceID and the object info is empty. With no text there is no length
// and no block, so each record is one line.
TEST_F(PluginLoger, RecordWithoutSenderOrMessageIsOneLine) {
    auto loger = Configure(dir / "host.log");
    loger->Message(nullptr, "");
    loger->Error(nullptr, "");
    EXPECT_EQ(RecordsWithoutTimeStamps(), ThreadField() + "[DataID: Message][ObjectInfo: ]\r\n" + ThreadField() +
                                              "[DataID: Error][ObjectInfo: ]\r\n");
}

// DataID joins the type name and the given name, except for Create, which uses the sender's class
// instead. Values follow their type: a bool is written as TRUE, and a pointer as Pointer(8 hex
// digits). An object parameter is written as its Object="..." text. Params without names are
// numbered from 1.
TEST_F(PluginLoger, EveryKindOfRecordParses) {
    auto loger = Configure(dir / "host.log");
    ThttpThread object;
    const int answer = 42;
    loger->Trace(&object, ttStartExecFunction, "Open", {"Name", "Mode"}, {TVarRec(std::string("a.txt")), TVarRec(3)});
    loger->Trace(&object, ttEndExecFunction, "Open", {}, {TVarRec(true)});
    loger->Trace(&object, ttSetProperty, "Port", {}, {TVarRec(11754)});
    loger->Trace(&object, ttGetProperty, "Data", {}, {TVarRec::Pointer(&answer)});
    loger->Trace(&object, ttCreate, "ignored", {}, {TVarRec::Object(&object), TVarRec(std::string("x"))});
    loger->Trace(nullptr, ttDestroy, "ignored", {}, {});
    loger->Trace(nullptr, ttError, "multi\r\nline", {}, {});

    const auto records = ReadTraceLog(dir / "host.log").Records;
    ASSERT_EQ(records.size(), 7u);
    const std::string objectText = "Object=\"ThttpThread(0x" + Hex(&object) + ")\"";
    EXPECT_EQ(records[0].Header("DataID"), "StartExecFunction Open");
    EXPECT_EQ(records[0].Field("Params"), "Name: a.txt\r\nMode: 3\r\n");
    EXPECT_EQ(records[1].Header("DataID"), "EndExecFunction Open");
    EXPECT_EQ(records[1].Field("Result"), "TRUE");
    EXPECT_EQ(records[2].Header("DataID"), "SetProperty Port");
    EXPECT_EQ(records[2].Field("Value"), "11754");
    EXPECT_EQ(records[3].Header("DataID"), "GetProperty Data");
    EXPECT_EQ(records[3].Field("Result"), "Pointer(" + Hex(&answer, 8) + ")");
    EXPECT_EQ(records[4].Header("DataID"), "Create ThttpThread");
    EXPECT_EQ(records[4].Field("Params"), "Param1: " + objectText + "\r\nParam2: x\r\n");
    EXPECT_EQ(records[5].Header("DataID"), "Destroy ");
    EXPECT_TRUE(records[5].Block.empty());
    EXPECT_EQ(records[6].Field("Value"), "multi\r\nline");
    EXPECT_FALSE(records[6].HasHeader("TraceID"));
}

// Names and values pair up by position. A name without a value gets an empty value, and a value
// without a name is called ParamN, counted from 1. A value with several lines is written as a
// counted, indented block.
TEST(PluginLogerStatic, FormatParamsNamesMissingEntries) {
    EXPECT_EQ(TOvPluginLogerBase::FormatParams({}, {}), "");
    EXPECT_EQ(TOvPluginLogerBase::FormatParams({"A", "B"}, {TVarRec(1)}), "A: 1\r\nB: \r\n");
    EXPECT_EQ(TOvPluginLogerBase::FormatParams({}, {TVarRec(1), TVarRec(std::string("two"))}),
              "Param1: 1\r\nParam2: two\r\n");
    EXPECT_EQ(TOvPluginLogerBase::FormatParams({"L"}, {TVarRec(std::string("a\r\nb"))}), "L:#1\\6\r\n a\r\n b\r\n");
}

// A null object gives empty text for both helpers. Otherwise the object is named by its class and
// address, and GetObjectText wraps that name in Object="...".
TEST(PluginLogerStatic, ObjectInfoAndText) {
    EXPECT_EQ(TOvPluginLogerBase::GetObjectInfo(nullptr), "");
    EXPECT_EQ(TOvPluginLogerBase::GetObjectText(nullptr), "");
    ThttpThread object;
    EXPECT_EQ(TOvPluginLogerBase::GetObjectInfo(&object), "ThttpThread(0x" + Hex(&object) + ")");
    EXPECT_EQ(TOvPluginLogerBase::GetObjectText(&object), "Object=\"ThttpThread(0x" + Hex(&object) + ")\"");
}

// Each of the eight trace types listed here has its name. Casting 8 to the type makes a value
// outside this list, and that throws EOvPluginLoger with the value and the function name in its
// message.
TEST(PluginLogerStatic, TraceTypeToString) {
    const std::pair<TOvLogerTraceType, const char*> cases[] = {{ttStartExecFunction, "StartExecFunction"},
                                                               {ttEndExecFunction, "EndExecFunction"},
                                                               {ttMessage, "Message"},
                                                               {ttError, "Error"},
                                                               {ttSetProperty, "SetProperty"},
                                                               {ttGetProperty, "GetProperty"},
                                                               {ttCreate, "Create"},
                                                               {ttDestroy, "Destroy"}};
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(TOvPluginLogerBase::TraceTypeToString(type), text);
    }
    try {
        TOvPluginLogerBase::TraceTypeToString(static_cast<TOvLogerTraceType>(8));
        FAIL() << "no exception";
    } catch (const EOvPluginLoger& e) {
        EXPECT_STREQ(e.what(), "Wrong TraceType 8 on TraceTypeToString");
    }
}

// TMPDIR points the fallback error log into the scratch folder. A plain file named "file" makes
// "file/host.log" impossible to create, so the first message fails and turns the logger off. The
// second message then adds nothing, which leaves exactly one line in Error.log.
TEST_F(PluginLoger, UnwritableLogEndsInOneFallbackLineAndStaysOff) {
    logtest::TScopedEnv tmpdir("TMPDIR", dir.Path());
    WriteBytes(dir / "file", "");
    auto loger = Configure(dir / "file/host.log");
    ASSERT_TRUE(loger->Active());
    loger->Message(nullptr, "one");
    loger->Message(nullptr, "two");
    EXPECT_FALSE(loger->Active());
    const std::string errorLog = logtest::ReadBytes(loger->Tracer().ErrorLogFileName());
    EXPECT_NE(loger->Tracer().ErrorLogFileName().find("/Orvane/TPluginICTracer/Error.log"), std::string::npos);
    EXPECT_EQ(std::count(errorLog.begin(), errorLog.end(), '\n'), 1) << errorLog;
}
