// Cost of host log records: direct-mode records per second with one and two logging threads, and the cost of a
// call while the host log is off.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "logging/U_LogFile.h"

namespace {

struct TBenchConnection {
    virtual ~TBenchConnection() = default;
};

class TScratchLog {
public:
    TScratchLog() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-logbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        FFolder = pattern;
        std::ofstream(FFolder / "bench.ini") << "[Log]\nFileName=" << (FFolder / "host.log").string() << "\n";
        Loger = std::make_unique<THostLoger>((FFolder / "bench.ini").string());
    }
    ~TScratchLog() {
        Loger.reset();
        std::filesystem::remove_all(FFolder);
    }
    TScratchLog(const TScratchLog&) = delete;
    TScratchLog& operator=(const TScratchLog&) = delete;

    std::unique_ptr<THostLoger> Loger;

private:
    std::filesystem::path FFolder;
};

std::unique_ptr<TScratchLog> SharedLog;

// One request dump as the web server writes it: a message and a two-line body.
void BM_DirectRecord(benchmark::State& State) {
    if (State.thread_index() == 0) {
        SharedLog = std::make_unique<TScratchLog>();
    }
    TBenchConnection connection;
    const std::string body = "{\"command\":\"sign\",\"data\":\"0123456789abcdef\"}\r\n{\"id\":42}";
    for (auto _ : State) {
        SharedLog->Loger->Message(&connection, "Data:", {body});
    }
    State.SetItemsProcessed(State.iterations());
    if (State.thread_index() == 0) {
        SharedLog.reset();
    }
}
BENCHMARK(BM_DirectRecord)->Threads(1)->Threads(2)->UseRealTime();

void BM_InactiveHostLog(benchmark::State& State) {
    HostLoger()->Tracer().SetActive(false);
    TBenchConnection connection;
    for (auto _ : State) {
        HostLog(&connection, "Data:", lkDebug, "body");
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_InactiveHostLog);

} // namespace

BENCHMARK_MAIN();
