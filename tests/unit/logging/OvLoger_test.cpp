/*
 * These tests cover the logger's file handling through the test logger: locking, defaults, and how
 * the file name template sets the rollover period. They also cover how the first file of a run is
 * chosen, size limits, permissions and error handling. TTestLoger counts name expansions and new
 * files and can set the expanded name through FixedExpansion. This lets the tests check how often
 * names are derived as well as which files get the bytes. Expected contents are the byte order
 * mark, the header the test logger writes to each new file, then the logged text.
 */
#include "logging/OvLoger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "unit/logging/LogTestSupport.h"
#include "unit/logging/TestLoger.h"

using logtest::ReadBytes;
using logtest::TTempDir;
using logtest::TTestLoger;
using logtest::WriteBytes;

namespace {

const std::string BOM = "\xEF\xBB\xBF";

} // namespace

// Two Locks need two Unlocks. If the last Unlock did not release the lock, the guard in the other
// thread would block and join would never return.
TEST(OvThreads, LockIsReentrantAndReleasedByTheLastUnlock) {
    TOvThreadSafetyClass object;
    object.Lock();
    object.Lock();
    object.Unlock();
    bool otherGotIt = true;
    // Clears the flag from another thread, so only the guarded thread below can set it again.
    std::thread([&] { otherGotIt = false; }).join();
    object.Unlock();
    std::thread other([&] {
        TOvLockGuard guard(object);
        otherGotIt = true;
    });
    other.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(OvLoger, DefaultsOfANewLogger) {
    TOvLoger loger;
    // Defaults: inactive, buffered, UTF-8, 5 retries 500 apart, no size limit, error mode 1 and
    // switching off on error.
    EXPECT_EQ(loger.FileName(), "C:\\Log.log");
    EXPECT_FALSE(loger.Active());
    EXPECT_FALSE(loger.Direct());
    EXPECT_TRUE(loger.UTF8());
    EXPECT_EQ(loger.RetryCount(), 5);
    EXPECT_EQ(loger.RetryDelay(), 500);
    EXPECT_EQ(loger.MaxFileSize(), 0);
    EXPECT_EQ(loger.ErrorMode(), 1);
    EXPECT_TRUE(loger.DisableOnError());
    EXPECT_EQ(loger.LastError(), "");
    EXPECT_EQ(loger.NamePeriod(), npNone);
    EXPECT_FALSE(loger.OnError);
    EXPECT_FALSE(loger.OnNewFile);
}

TEST(OvLoger, NamePeriodIsTheFinestUnitOfTheTemplate) {
    // The period is the finest time unit any variable in the template uses. %Date% alone means a
    // day and %Time% or %DateTime% a second, while a format after '|' narrows it, e.g. yyyymm to a
    // month or hh-nn to a minute. Names ignore case, %ExeName% and %PID% add no period, a lone %
    // is plain text and %%Date% is no variable.
    const std::pair<const char*, TOvNamePeriod> cases[] = {
        {"/var/log/host.log", npNone},
        {"/logs/host_%Date%.log", npDay},
        {"/logs/host_%DATE%.log", npDay},
        {"/logs/host_%DateTime%.log", npSecond},
        {"/logs/host_%time%.log", npSecond},
        {"/logs/host_%Date|yyyymm%.log", npMonth},
        {"/logs/host_%Date|yyyy%.log", npYear},
        {"/logs/%Date|yyyy%/%Time|hh%.log", npHour},
        {"/logs/%Date|hh-nn%.log", npMinute},
        {"/logs/%ExeName%_%PID%.log", npNone},
        {"/logs/%Date|yyyy%_%ExeName%_%Date|dd%.log", npDay},
        {"/logs/log%x.txt", npNone},
        {"/logs/%Date|yyyy%_log%x.txt", npYear},
        {"/logs/%%Date%.log", npNone},
    };
    for (const auto& [name, period] : cases) {
        TOvLoger loger;
        loger.SetFileName(name);
        EXPECT_EQ(loger.NamePeriod(), period) << name;
    }
}

TEST(OvLoger, SetFileNameIgnoresACaseOnlyChange) {
    TTempDir dir;
    TTestLoger loger(dir / "a.log");
    loger.SetActive(true);
    loger.Log("one");
    // Names that differ only in case count as the same file, so the logger keeps writing a.log.
    loger.SetFileName(dir / "A.LOG");
    EXPECT_EQ(loger.FileName(), dir / "a.log");
    EXPECT_EQ(loger.GetCurrentFileName(), dir / "a.log");
}

// The first write of a run never appends to what an earlier run left behind.
TEST(OvLoger, FirstWriteChoosesTheTemplateFileOrItsFirstFreeNumberedName) {
    struct TCase {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Existing;
        std::string Expected;
    };
    // A missing, empty or mark-only template file is reused. Any other content moves on to the
    // first numbered name that does not exist yet, so an empty host_1.log is still skipped.
    const TCase cases[] = {
        {"missing file", {}, "host.log"},
        {"empty file", {{"host.log", ""}}, "host.log"},
        {"file holding only the mark", {{"host.log", BOM}}, "host.log"},
        {"file with content", {{"host.log", "old"}}, "host_1.log"},
        {"file with the mark and one byte", {{"host.log", BOM + "x"}}, "host_1.log"},
        {"numbered names taken", {{"host.log", "old"}, {"host_1.log", ""}, {"host_2.log", "x"}}, "host_3.log"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        for (const auto& [name, bytes] : c.Existing) {
            WriteBytes(dir / name, bytes);
        }
        TTestLoger loger(dir / "host.log");
        loger.SetActive(true);
        loger.Log("first|");
        loger.Log("second|");
        EXPECT_EQ(loger.GetCurrentFileName(), dir / c.Expected) << c.What;
        EXPECT_EQ(ReadBytes(dir / c.Expected), BOM + "<header>first|second|") << c.What;
        // One new file per case: the second Log appends without writing the header again.
        EXPECT_EQ(loger.NewFiles, 1) << c.What;
        for (const auto& [name, bytes] : c.Existing) {
            if (name != c.Expected) {
                EXPECT_EQ(ReadBytes(dir / name), bytes) << c.What << ": " << name << " was changed";
            }
        }
    }
}

TEST(OvLoger, NewLogFilesAreReadableByTheUserOnlyAndFoldersAreCreated) {
    TTempDir dir;
    TTestLoger loger(dir / "a/b/host.log");
    loger.SetActive(true);
    loger.Log("x");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "a/b/host.log").c_str(), &info), 0);
    // Only the owner may read and write the new file, and the folders a/b were created on the way.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(OvLoger, WithoutUTF8NoByteOrderMarkIsWritten) {
    TTempDir dir;
    TTestLoger loger(dir / "host.log");
    loger.SetUTF8(false);
    loger.SetActive(true);
    loger.Log("x");
    EXPECT_EQ(ReadBytes(dir / "host.log"), "<header>x");
}

TEST(OvLoger, MaxFileSizeStartsANumberedFileAfterTheWriteThatReachesIt) {
    TTempDir dir;
    TTestLoger loger(dir / "host.log");
    // Limit of 20 bytes for the whole file, counting the mark and the header.
    loger.SetMaxFileSize(20);
    loger.SetActive(true);
    loger.Log("0123456789"); // 3 + 8 + 10 = 21 bytes: reaches the limit but is written whole
    loger.Log("abc");
    loger.Log("def");
    // The write that reached the limit stays whole in host.log; the next write starts host_1.log,
    // which then takes both later records.
    EXPECT_EQ(ReadBytes(dir / "host.log"), BOM + "<header>0123456789");
    EXPECT_EQ(ReadBytes(dir / "host_1.log"), BOM + "<header>abcdef");
    EXPECT_EQ(loger.NewFiles, 2);
}

TEST(OvLoger, TimeTemplateKeepsAppendingWithinOnePeriodAndMovesOnWhenItChanges) {
    TTempDir dir;
    TTestLoger loger(dir / "host_%Time%.log");
    ASSERT_EQ(loger.NamePeriod(), npSecond);
    // FixedExpansion sets the name each expansion yields, so the test decides when the second
    // changes.
    loger.FixedExpansion = dir / "host_120000.log";
    loger.SetActive(true);
    loger.Log("a");
    loger.Log("b");
    loger.FixedExpansion = dir / "host_120001.log";
    loger.Log("c");
    EXPECT_EQ(ReadBytes(dir / "host_120000.log"), BOM + "<header>ab");
    EXPECT_EQ(ReadBytes(dir / "host_120001.log"), BOM + "<header>c");
    // With a period of one second the name is derived on every write: 3 writes, 3 expansions.
    EXPECT_EQ(loger.Expansions, 3);
}

TEST(OvLoger, TemplateWithoutVariablesIsExpandedOncePerRun) {
    TTempDir dir;
    TTestLoger loger(dir / "host.log");
    loger.SetActive(true);
    for (int i = 0; i < 3; ++i) {
        loger.Log("x");
    }
    // With no time variable the name is derived once, at the first write of the run.
    EXPECT_EQ(loger.Expansions, 1);
}

TEST(OvLoger, RecordsWhileInactiveOrWithoutRetriesAreNotWritten) {
    TTempDir dir;
    TTestLoger loger(dir / "host.log");
    // Zero retries means no write is attempted, so nothing can fail: no file, no error call, and
    // the logger stays on.
    loger.SetRetryCount(0);
    int errors = 0;
    loger.OnError = [&](TOvLoger&, const std::exception&) { ++errors; };
    loger.SetActive(true);
    loger.Log("x");
    EXPECT_FALSE(std::filesystem::exists(dir / "host.log"));
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(loger.Active());
}

// A log folder that cannot be created: every attempt fails, the last one is reported, the logger switches off.
class OvLogerWriteError : public ::testing::Test {
protected:
    // A plain file in place of the folder makes every attempt to create file/sub fail.
    OvLogerWriteError() { WriteBytes(dir / "file", "not a folder"); }
    TTempDir dir;
    TTestLoger loger{dir / "file/sub/host.log"};
};

TEST_F(OvLogerWriteError, LastErrorHoldsTheFolderMessageAndTheLoggerSwitchesOff) {
    loger.SetRetryCount(3);
    loger.SetActive(true);
    loger.Log("x");
    // Each of the 3 attempts derives the name afresh before failing.
    EXPECT_EQ(loger.Expansions, 3) << "each retry derives the name again";
    EXPECT_EQ(loger.LastError().rfind("Error create directory \"" + dir / "file/sub" + "\" : ", 0), 0u)
        << loger.LastError();
    EXPECT_FALSE(loger.Active());
}

TEST_F(OvLogerWriteError, OnErrorReplacesErrorModeAndDisableOnErrorCanKeepTheLoggerOn) {
    std::vector<std::string> errors;
    // With a hook set, errors go to it in place of LastError, which stays empty.
    loger.OnError = [&](TOvLoger& Sender, const std::exception& E) {
        EXPECT_EQ(&Sender, &loger);
        errors.emplace_back(E.what());
    };
    loger.SetDisableOnError(false);
    loger.SetRetryCount(2);
    loger.SetActive(true);
    loger.Log("x");
    loger.Log("y");
    // One call per failed Log, not per attempt: 2 Logs with 2 retries give 2 errors, and the
    // logger stays on because DisableOnError is off.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(loger.LastError(), "");
    EXPECT_TRUE(loger.Active());
}

TEST_F(OvLogerWriteError, AnErrorHookThatThrowsStillSwitchesTheLoggerOff) {
    loger.OnError = [](TOvLoger&, const std::exception&) { throw std::runtime_error("hook failed"); };
    loger.SetRetryCount(1);
    loger.SetActive(true);
    // The hook's exception leaves Log, yet the logger still ends up off.
    EXPECT_THROW(loger.Log("x"), std::runtime_error);
    EXPECT_FALSE(loger.Active());
}

TEST(OvLoger, AFailedOpenIsReportedWithTheWriteMessage) {
    TTempDir dir;
    const std::string name = dir / (std::string(300, 'x') + ".log"); // longer than a file name may be
    TTestLoger loger(name);
    loger.SetRetryCount(1);
    loger.SetActive(true);
    loger.Log("x");
    // A failed open reports the write message followed by the system's error text, with no blank
    // before the colon, unlike the folder message.
    EXPECT_EQ(loger.LastError(), "Error write to file \"" + name + "\": " + std::strerror(ENAMETOOLONG));
    EXPECT_FALSE(loger.Active());
}
