/*
 * Loads the web server's options from the ini file on first use, into a function-local static that
 * C++ initialises only once.
 */
#include "webserver/HttpExchange.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "host/U_PluginHost.h"
#include "systools/OvSysTools.h"

namespace {

// A positive decimal size up to the largest the reader handles; Default for anything else.
std::int64_t ReadSize(const std::string& Text, std::int64_t Default) {
    std::int64_t value = 0;
    const auto result = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // Example: "", "12k" or "0" give Default; "99999999999" is clamped to 2147483647.
    if (result.ec != std::errc() || result.ptr != Text.data() + Text.size() || value <= 0)
        return Default;
    return std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
}

THttpOptions LoadHttpOptions() {
    const std::string ini = GetIniFileName();
    THttpOptions options;
    options.MaxBodySize = ReadSize(ReadIniString(ini, "Server", "MaxBodySize", ""), HttpLimits::DefaultMaxBodySize);
    // Any value starting with '1' switches body logging on.
    options.LogBodies = ReadIniString(ini, "Log", "Bodies", "0").starts_with('1');
    options.ServerName = ServerName();
    return options;
}

} // namespace

const THttpOptions& DefaultHttpOptions() {
    static const THttpOptions Options = LoadHttpOptions();
    return Options;
}
