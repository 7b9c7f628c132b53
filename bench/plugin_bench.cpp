// The cost of the plugin bridge: ProcessCommand against calling the sample plugin's WS_ExecuteEx directly
// with the same two-phase protocol, for a small and a large request, on one and two threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "host/U_PluginHost.h"

namespace {

// An echo request of exactly Size bytes.
std::string EchoRequest(std::size_t Size) {
    const std::string head = R"({"cmd":"echo","data":")";
    const std::string tail = R"("})";
    // The fixed text takes 24 bytes, so Size 100 gives 76 padding bytes and a request of exactly
    // 100 bytes.
    return head + std::string(Size - head.size() - tail.size(), 'x') + tail;
}

// Function-local statics load the plugin once, on the first call. That first call is synchronised
// even when both benchmark threads make it together. A failed load ends the whole benchmark.
TPluginHost& Host() {
    static TPluginHost host;
    static const bool loaded = host.LoadPlugin();
    if (!loaded) {
        std::cerr << "The sample plugin did not load\n";
        std::exit(1);
    }
    return host;
}

void BM_ProcessCommand(benchmark::State& State) {
    TPluginHost& host = Host();
    const std::string request = EchoRequest(static_cast<std::size_t>(State.range(0)));
    std::string reply;
    for (auto _ : State) {
        if (!host.ProcessCommand(request, reply)) {
            State.SkipWithError("command failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    // Throughput counts request bytes only, not reply bytes.
    State.SetBytesProcessed(State.iterations() * State.range(0));
}

void BM_DirectCall(benchmark::State& State) {
    // Calls the plugin's entry point with no host layer in between, as a baseline for
    // BM_ProcessCommand.
    const auto execute = reinterpret_cast<TWS_ExecuteEx>(Host().WS_ExecuteEx.load());
    const std::string request = EchoRequest(static_cast<std::size_t>(State.range(0)));
    // The length includes the terminating zero byte.
    const auto length = static_cast<int32_t>(request.size() + 1);
    for (auto _ : State) {
        int32_t size = 0;
        // The prepare call with no buffer returns the reply size. The receive call then fills a
        // buffer of exactly that size, so every iteration also pays for one allocation.
        if (execute(request.c_str(), length, nullptr, &size, WS_PREPARE_MODE) < 0) {
            State.SkipWithError("prepare failed");
            break;
        }
        std::string reply(static_cast<std::size_t>(size), '\0');
        if (execute(request.c_str(), length, reply.data(), &size, WS_RECEIVE_MODE) < 0) {
            State.SkipWithError("receive failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    State.SetBytesProcessed(State.iterations() * State.range(0));
}

constexpr int64_t SmallBody = 100;
// 1 MiB.
constexpr int64_t LargeBody = 1 << 20;

BENCHMARK(BM_ProcessCommand)->Arg(SmallBody)->Arg(LargeBody)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_DirectCall)->Arg(SmallBody)->Arg(LargeBody)->Threads(1)->Threads(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
