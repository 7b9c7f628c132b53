// The C interface of the sample plugin. Every entry point is safe to call from several threads at once:
// the only state is the reply each thread prepared for itself.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "PluginCommands.h"
#include "host/PluginApi.h"

#define ORVANE_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
ORVANE_PLUGIN_EXPORT int32_t WS_Initialize(void);
ORVANE_PLUGIN_EXPORT int32_t WS_Execute(void);
ORVANE_PLUGIN_EXPORT int32_t WS_ExecuteEx(const char* Request, int32_t RequestLength, char* Reply, int32_t* ReplySize,
                                          int32_t Mode);
ORVANE_PLUGIN_EXPORT int32_t WS_Shutdown(void);
}

static_assert(std::is_same_v<decltype(&WS_Initialize), TWS_Initialize>);
static_assert(std::is_same_v<decltype(&WS_Execute), TWS_Execute>);
static_assert(std::is_same_v<decltype(&WS_ExecuteEx), TWS_ExecuteEx>);
static_assert(std::is_same_v<decltype(&WS_Shutdown), TWS_Shutdown>);

namespace {
enum TResult : int32_t {
    ResultOk = 0,
    ResultMalformedRequest = -1,
    ResultBadCall = -2,
    ResultBufferTooSmall = -3,
    ResultInternalError = -4,
};

// The reply this thread prepared, kept for the receive call that follows with the same request.
struct TPreparedReply {
    std::string Request;
    std::string Reply;
};
thread_local std::optional<TPreparedReply> prepared;

std::optional<std::string_view> RequestBody(const char* Request, int32_t RequestLength) {
    if (!Request || RequestLength < 1 || Request[RequestLength - 1] != '\0') {
        return std::nullopt;
    }
    return std::string_view(Request, static_cast<std::size_t>(RequestLength) - 1);
}

int32_t Prepare(std::string_view Body, int32_t* ReplySize) {
    prepared.reset();
    std::optional<std::string> reply = RunPluginCommand(Body);
    if (!reply) {
        return ResultMalformedRequest;
    }
    if (reply->size() > static_cast<std::size_t>(INT32_MAX)) {
        return ResultInternalError;
    }
    *ReplySize = static_cast<int32_t>(reply->size());
    prepared = TPreparedReply{std::string(Body), std::move(*reply)};
    return ResultOk;
}

int32_t Receive(std::string_view Body, char* Reply, int32_t* ReplySize) {
    if (!prepared || prepared->Request != Body) {
        // No matching prepare call on this thread: work the reply out again.
        std::optional<std::string> reply = RunPluginCommand(Body);
        if (!reply) {
            return ResultMalformedRequest;
        }
        prepared = TPreparedReply{std::string(Body), std::move(*reply)};
    }
    const std::string reply = std::move(prepared->Reply);
    prepared.reset();
    if (*ReplySize < 0 || static_cast<std::size_t>(*ReplySize) < reply.size()) {
        return ResultBufferTooSmall;
    }
    std::copy(reply.begin(), reply.end(), Reply);
    *ReplySize = static_cast<int32_t>(reply.size());
    return ResultOk;
}
} // namespace

int32_t WS_Initialize(void) {
    return ResultOk;
}

// Kept for the interface's sake; this plugin takes its commands through WS_ExecuteEx only.
int32_t WS_Execute(void) {
    return ResultBadCall;
}

int32_t WS_ExecuteEx(const char* Request, int32_t RequestLength, char* Reply, int32_t* ReplySize, int32_t Mode) {
    // No exception may leave through the C interface.
    try {
        const auto body = RequestBody(Request, RequestLength);
        if (!body || !ReplySize) {
            return ResultBadCall;
        }
        if (Mode == WS_PREPARE_MODE) {
            return Prepare(*body, ReplySize);
        }
        if (Mode == WS_RECEIVE_MODE && Reply) {
            return Receive(*body, Reply, ReplySize);
        }
        return ResultBadCall;
    } catch (...) {
        prepared.reset();
        return ResultInternalError;
    }
}

int32_t WS_Shutdown(void) {
    return ResultOk;
}
