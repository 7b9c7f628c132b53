/*
 * These tests check the tracer's text format and its file handling. They cover time stamps, field
 * framing, the version header a new file starts with, and plain record writes. They also cover
 * what happens when the log or its fallback error log cannot be written. Most tests use a tracer
 * that writes directly with a short retry delay, so each WriteRecord reaches the file before the
 * test reads it.
 */
#include "logging/ICTracer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "unit/logging/LogTestSupport.h"

using logtest::ReadBytes;
using logtest::TScopedEnv;
using logtest::TTempDir;

namespace {

// Byte order mark expected at the start of a new UTF-8 log file.
const std::string BOM = "\xEF\xBB\xBF";

// Sets direct writes and a retry delay of 1 before naming the file, so writes happen in the caller
// and failed attempts are retried without a long wait; "1234" shows up as the ID in the version
// header.
class TTestTracer : public TICTracer {
public:
    TTestTracer(const std::string& FileName, std::string LogType = "TestTracer")
        : TICTracer(std::move(LogType), "1234") {
        SetDirect(true);
        SetRetryDelay(1);
        SetFileName(FileName);
    }
};

} // namespace

TEST(ICTracer, FormatTimeStamp) {
    const TDateTime time = EncodeDateTime({2024, 3, 5, 7, 8, 9, 10});
    // The stamp is always 25 characters: the date with dots, the time with colons and milliseconds
    // padded to three digits; the log reader relies on this width.
    EXPECT_EQ(TICTracer::FormatTimeStamp(time), "[2024.03.05 07:08:09:010]");
    EXPECT_EQ(TICTracer::FormatTimeStamp(EncodeDateTime({1999, 12, 31, 23, 59, 59, 999})), "[1999.12.31 23:59:59:999]");
}

TEST(ICTracer, FormatFieldKeepsOneLineValuesAndFramesMultiLineOnes) {
    struct TCase {
        std::string Name, Value, Indent, Expected;
    };
    // A value without CR LF stays on the name's line, even with a bare LF. A value with CR LF
    // becomes Name:#width\length, a line break, and then each line indented by the given blanks.
    // For "a\r\nb" with one blank the length is 6: " a", CR LF, " b". The last case counts bytes:
    // 2 blanks, 2 bytes and CR LF make 6.
    const TCase cases[] = {
        {"Value", "Data:", "", "Value: Data:"},
        {"Value", "", " ", "Value: "},
        {"Value", "a\nb", " ", "Value: a\nb"},
        {"P", "a\r\nb", " ", "P:#1\\6\r\n a\r\n b"},
        {"P", "a\r\nb\r\n", " ", "P:#1\\8\r\n a\r\n b\r\n"},
        {"P", "a\r\nb\r\n", "", "P:#0\\6\r\na\r\nb\r\n"},
        {"P", "\xD0\xB0\r\n", "  ", "P:#2\\6\r\n  \xD0\xB0\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TICTracer::FormatField(c.Name, c.Value, c.Indent), c.Expected) << c.Value;
    }
}

TEST(ICTracer, NewFileStartsWithTheVersionHeaderAndItsByteCount) {
    TTempDir dir;
    // Non-ASCII text: the count is of UTF-8 bytes, not characters.
    TTestTracer tracer(dir / "trace.log", "Трассировка");
    tracer.SetActive(true);
    // Nothing is written before the first record, so this write creates the file along with its
    // header.
    tracer.WriteRecord("record\r\n", {});
    const std::string bytes = ReadBytes(dir / "trace.log");
    const std::string expected = "Трассировка:\r\n"
                                 "  LogType:      Трассировка\r\n"
                                 "  Full name:    " +
                                 tracer.FullName() + "\r\n  Version:      " + tracer.Version() +
                                 "\r\n  Build time:   " + tracer.BuildTime() + "\r\n  ID:           1234\r\n";
    ASSERT_EQ(bytes.substr(0, BOM.size()), BOM);
    EXPECT_TRUE(
        std::regex_match(bytes.substr(BOM.size(), 25), std::regex(R"(\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d:\d{3}\])")));
    EXPECT_EQ(bytes.substr(BOM.size() + 25),
              "VersionInfo\\" + std::to_string(expected.size()) + "\r\n" + expected + "record\r\n");
    EXPECT_EQ(tracer.FullName(), std::filesystem::canonical("/proc/self/exe").string());
    // The build time is checked only for its fixed length of 19 characters.
    EXPECT_EQ(tracer.BuildTime().size(), 19u) << tracer.BuildTime();
}

TEST(ICTracer, WriteRecordAppendsDataAndLineEndOnlyWhenThereIsData) {
    TTempDir dir;
    TTestTracer tracer(dir / "trace.log");
    // Without UTF-8 and without the new-file hook, the file holds only the records, with no mark
    // and no version header.
    tracer.SetUTF8(false);
    tracer.OnNewFile = nullptr;
    tracer.SetActive(true);
    tracer.WriteRecord("head 1\r\n", {});
    // A record with data writes its header, the data and a closing CR LF; a record without data
    // writes the header alone.
    tracer.WriteRecord("head 2 5\r\n", "a\r\nbc");
    EXPECT_EQ(ReadBytes(dir / "trace.log"), "head 1\r\nhead 2 5\r\na\r\nbc\r\n");
}

TEST(ICTracer, InactiveTracerWritesNothing) {
    TTempDir dir;
    TTestTracer tracer(dir / "trace.log");
    // Never activated: the record is neither written nor kept in the buffer.
    tracer.WriteRecord("head\r\n", "data");
    EXPECT_FALSE(std::filesystem::exists(dir / "trace.log"));
    EXPECT_EQ(tracer.BufferSize(), 0u);
}

TEST(ICTracer, FallbackErrorLogIsInTheUsersPrivateTemporaryFolder) {
    TTempDir temp;
    TScopedEnv tmpdir("TMPDIR", temp.Path());
    TTestTracer tracer(temp / "unused.log");
    const std::string path = tracer.ErrorLogFileName();
    const std::string privateFolder = temp / ("orvane-" + std::to_string(::getuid()));
    // The fallback log lives under TMPDIR, in a folder named after the user's id, then Orvane and
    // the tracer's type name.
    EXPECT_EQ(path, privateFolder + "/Orvane/TTestTracer/Error.log");
    struct stat info {};
    // lstat rather than stat, so a symbolic link standing in for the folder would fail the
    // directory check; the folder must be owner-only and owned by the user.
    ASSERT_EQ(::lstat(privateFolder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

TEST(ICTracer, UnwritableLogEndsInOneFallbackLineAndAnInactiveTracer) {
    TTempDir temp;
    TScopedEnv tmpdir("TMPDIR", temp.Path());
    // A plain file sits where a folder is needed, so creating file/sub fails.
    logtest::WriteBytes(temp / "file", "");
    const std::string logName = temp / "file/sub/trace.log";
    TTestTracer tracer(logName);
    tracer.SetActive(true);
    tracer.WriteRecord("one\r\n", {});
    tracer.WriteRecord("two\r\n", {});
    // The first failing write switches the tracer off, so the second write is dropped and adds no
    // line to the error log.
    EXPECT_FALSE(tracer.Active());

    const std::string errorLog = tracer.ErrorLogFileName();
    const std::string text = ReadBytes(errorLog);
    const std::string expectedTail =
        "->Error write to file \"" + logName + "\" : Error create directory \"" + temp / "file/sub" + "\" : ";
    // The message starts after a 25-byte time stamp and names both the log and the folder that
    // could not be made.
    EXPECT_EQ(text.find(expectedTail), 25u) << text;
    // Exactly one line ending in the whole error log.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(errorLog.c_str(), &info), 0);
    // The error log is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ICTracer, FailingFallbackLogIsSilent) {
    TTempDir temp;
    logtest::WriteBytes(temp / "file", "");
    // The private temporary folder cannot be made under a plain file.
    TScopedEnv tmpdir("TMPDIR", temp / "file");
    TTestTracer tracer(temp / "file/trace.log");
    tracer.SetActive(true);
    // Even when the fallback log cannot be written, WriteRecord does not throw and the tracer
    // still ends up off.
    EXPECT_NO_THROW(tracer.WriteRecord("one\r\n", {}));
    EXPECT_FALSE(tracer.Active());
}
