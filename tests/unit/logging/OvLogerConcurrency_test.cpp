/*
 * These tests exercise the logger's background writer. Records logged with direct writes off reach
 * the file while the logger stays on, and switching off drains the buffer. A write error in the
 * writer thread switches the logger off, and switching it on again afterwards starts a new writer.
 */
#include <gtest/gtest.h>

#include "unit/logging/LogTestSupport.h"
#include "unit/logging/TestLoger.h"

using logtest::ReadBytes;
using logtest::TTempDir;
using logtest::TTestLoger;
using logtest::WaitFor;
using logtest::WriteBytes;

namespace {

const std::string BOM = "\xEF\xBB\xBF";

} // namespace

TEST(OvLogerConcurrency, BackgroundWriterWritesWithinItsPollAndDrainsWhenStopped) {
    TTempDir dir;
    TTestLoger loger(dir / "host.log");
    loger.SetDirect(false);
    loger.SetActive(true);
    loger.Log("a|");
    // Polls until the first record is on disk while the logger is still on, showing that the
    // writer writes by itself.
    EXPECT_TRUE(WaitFor([&] { return ReadBytes(dir / "host.log") == BOM + "<header>a|"; }));
    for (int i = 0; i < 100; ++i) {
        loger.Log("b|");
    }
    // Switching off writes all 100 pending records before returning and leaves the buffer empty.
    loger.SetActive(false);
    std::string expected = BOM + "<header>a|";
    for (int i = 0; i < 100; ++i) {
        expected += "b|";
    }
    EXPECT_EQ(ReadBytes(dir / "host.log"), expected);
    EXPECT_EQ(loger.BufferSize(), 0u);
}

TEST(OvLogerConcurrency, BackgroundWriteErrorSwitchesTheLoggerOffFromTheWriterThread) {
    TTempDir dir;
    WriteBytes(dir / "file", "");
    TTestLoger loger(dir / "file/host.log");
    loger.SetDirect(false);
    // A single attempt, so the first failure makes the writer switch the logger off.
    loger.SetRetryCount(1);
    loger.SetActive(true);
    loger.Log("x");
    EXPECT_TRUE(WaitFor([&] { return !loger.Active(); }));
    EXPECT_NE(loger.LastError(), "");
    // Switching it on again starts a fresh writer after the old one has ended.
    loger.SetFileName(dir / "host.log");
    loger.SetActive(true);
    loger.Log("y");
    loger.SetActive(false);
    EXPECT_EQ(ReadBytes(dir / "host.log"), BOM + "<header>y");
}
