// Raw bytes from a client, through the request reader and the reply writer. The first byte picks how
// the bytes are cut into reads, so that lines and bodies straddle read boundaries.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "webserver/HttpDispatch.h"
#include "webserver/HttpExchange.h"
#include "webserver/MemoryByteStream.h"

namespace {

// Built once on the first call and shared by every run; bodies are bounded at 1 MiB.
const THttpOptions& FuzzOptions() {
    static const THttpOptions Options = [] {
        THttpOptions options;
        options.ReadTimeoutMs = 0;
        options.SendTimeoutMs = 0;
        options.MaxBodySize = 1 << 20;
        options.ServerName = "Fuzz/0.0.0.0";
        return options;
    }();
    return Options;
}

const TProcessorTable& FuzzTable() {
    static TProcessorTable Table;
    static std::once_flag Filled;
    // call_once fills the static table a single time; the processors do nothing, so only the
    // lookup is exercised, with "*" registered for OPTIONS.
    std::call_once(Filled, [] {
        Table.RegisterProcessor({"OPTIONS"}, [](TProcessorArgs&) {}, {"*"});
        Table.RegisterProcessor({"POST", "GET"}, [](TProcessorArgs&) {});
    });
    return Table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    // The first byte picks a chunk size from 0 to 15 and is left out of the stream; 0x23 gives 35
    // % 16 = 3.
    const std::size_t chunk = Data[0] % 16;
    TMemoryByteStream stream(std::string(reinterpret_cast<const char*>(Data) + 1, Size - 1), chunk);
    THttpExchange exchange(stream, FuzzOptions());
    // A read that fails on a limit still sends its limit reply, so that writer path is fuzzed too.
    if (!exchange.ReadRequest()) {
        if (exchange.LimitStatus() != 0)
            exchange.SendLimitReply();
        return 0;
    }
    const bool registered = FuzzTable().IsPathRegistered(exchange.URI());
    const bool found = static_cast<bool>(FuzzTable().FindProcessor(exchange.Method(), exchange.URI()));
    GetHeaderValue("origin", exchange.Headers());
    GetHeaderValue("referer", exchange.Headers());
    // The body is echoed back; an unregistered path gives 404, a registered path whose method has
    // no processor 405, else 200.
    exchange.OutputData() = exchange.InputData();
    exchange.SendReply(registered ? (found ? 200 : 405) : 404);
    return 0;
}
