/*
 * Several threads log at once, first through a host logger set up by an ini file and then through
 * a tracer's background writer. The trace log reader then checks that every record comes back
 * whole. Each thread tags its records with its own number and a running index. A per-thread
 * counter map uses these tags to prove that no record is lost, duplicated or reordered within its
 * thread.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "logging/OvPluginLogerBase.h"
#include "unit/logging/LogTestSupport.h"

using logtest::ReadTraceLog;
using logtest::TTempDir;

namespace {

// 4 threads with 150 records each, so both tests expect exactly 600 records in the file.
constexpr int ThreadCount = 4;
constexpr int RecordsPerThread = 150;

// Each thread gets its own object to pass to the logger as the owner of its records.
struct TWorker {
    virtual ~TWorker() = default;
};

} // namespace

// Records of threads logging at once are whole: every one parses by its length prefixes, none is lost, and
// each thread's records keep their order.
TEST(HostLogConcurrency, RecordsOfParallelThreadsNeverInterleave) {
    TTempDir dir;
    // The ini file holds only a [Log] section that names the log file, and the Active assertion
    // below shows this is enough to switch the logger on.
    logtest::WriteBytes(dir / "host.ini", "[Log]\nFileName=" + dir / "host.log" + "\n");
    TOvPluginLogerBase loger(dir / "host.ini");
    ASSERT_TRUE(loger.Active());

    std::vector<TWorker> workers(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < RecordsPerThread; ++i) {
                const std::string body = "thread " + std::to_string(t) + "\r\nrecord " + std::to_string(i);
                loger.Message(&workers[t], "Data:", {body});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const auto log = ReadTraceLog(dir / "host.log");
    ASSERT_EQ(log.Records.size(), static_cast<std::size_t>(ThreadCount * RecordsPerThread));
    // Maps the first line of Params, such as "thread 2", to the index its next record must carry,
    // starting at 0.
    std::map<std::string, int> nextRecord;
    for (const auto& record : log.Records) {
        const std::string params = record.Field("Params");
        const auto lineEnd = params.find("\r\n");
        const std::string thread = params.substr(0, lineEnd);
        // For the body "thread 2\r\nrecord 7" the field reads "thread 2\r\nrecord 7: \r\n", so the
        // text after the first CR LF must be "record 7: \r\n".
        EXPECT_EQ(params.substr(lineEnd + 2), "record " + std::to_string(nextRecord[thread]++) + ": \r\n");
        EXPECT_EQ(record.Field("Value"), "Data:");
    }
    EXPECT_EQ(nextRecord.size(), static_cast<std::size_t>(ThreadCount));
}

// In background mode the writer thread takes the buffer while other threads append to it.
TEST(HostLogConcurrency, BackgroundWriterLosesNothingWhileThreadsLog) {
    TTempDir dir;
    TICTracer tracer("Test", "1");
    tracer.SetFileName(dir / "trace.log");
    tracer.SetActive(true);
    // Not direct: records go to a buffer that a writer thread takes and writes, so the threads'
    // appends race with the writer taking the buffer.
    ASSERT_FALSE(tracer.Direct());
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < RecordsPerThread; ++i) {
                const std::string data = "Thread: " + std::to_string(t) + "\r\nRecord: " + std::to_string(i) + "\r\n";
                // The header is a time stamp followed by the data's byte count, which lets the
                // reader frame the block; for thread 0, record 0 the data is 9 + 2 + 9 + 2 = 22
                // bytes.
                tracer.WriteRecord(TICTracer::FormatTimeStamp(Now()) + std::to_string(data.size()) + "\r\n", data);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Switching off before reading stops the writer and writes out whatever is still buffered.
    tracer.SetActive(false);

    const auto log = ReadTraceLog(dir / "trace.log");
    ASSERT_EQ(log.Records.size(), static_cast<std::size_t>(ThreadCount * RecordsPerThread));
    std::map<std::string, int> nextRecord;
    for (const auto& record : log.Records) {
        EXPECT_EQ(record.Field("Record"), std::to_string(nextRecord[record.Field("Thread")]++));
    }
}
