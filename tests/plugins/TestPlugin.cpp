// Plugins for the failure paths of the plugin bridge. TEST_PLUGIN_KIND picks the behaviour:
//   recorder          replies "reply:" + request, records what it was handed
//   negative_prepare  the prepare call fails
//   negative_receive  the receive call fails
//   zero_reply        the prepare call succeeds with size 0
//   missing_export    has no WS_Shutdown
//   slow              the request "block" waits until released; others reply "pong"
//   throwing          WS_Initialize and WS_ExecuteEx throw a C++ exception
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "TestPluginHooks.h"
#include "host/PluginApi.h"

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#define KIND_IS(name) (std::strcmp(TEST_PLUGIN_KIND, #name) == 0)

namespace {
std::mutex state_lock;
std::condition_variable state_changed;
TTestPluginCounters counters{};
std::string last_request;
int32_t last_length = 0;
int32_t commands_inside = 0;
int32_t blocked_inside = 0;
bool released = false;

void Record(const char* Request, int32_t RequestLength, int32_t Mode) {
    const std::lock_guard lock(state_lock);
    ++commands_inside;
    ++(Mode == WS_PREPARE_MODE ? counters.Prepare : counters.Receive);
    last_length = RequestLength;
    last_request.assign(Request, RequestLength > 0 ? static_cast<std::size_t>(RequestLength) : 0);
}

void Leave() {
    const std::lock_guard lock(state_lock);
    --commands_inside;
}

void BlockUntilReleased() {
    std::unique_lock lock(state_lock);
    ++blocked_inside;
    state_changed.notify_all();
    state_changed.wait(lock, [] { return released; });
    --blocked_inside;
}

int32_t Reply(const std::string& Text, char* Reply, int32_t* ReplySize, int32_t Mode) {
    if (Mode == WS_PREPARE_MODE) {
        *ReplySize = static_cast<int32_t>(Text.size());
        return 0;
    }
    if (*ReplySize < static_cast<int32_t>(Text.size())) {
        return -3;
    }
    std::copy(Text.begin(), Text.end(), Reply);
    // A size written now must not change what the host takes as the reply.
    *ReplySize = 1;
    return 0;
}

int32_t Execute(const char* Request, int32_t RequestLength, char* ReplyBuffer, int32_t* ReplySize, int32_t Mode) {
    const std::string body(Request, static_cast<std::size_t>(RequestLength - 1));
    if (KIND_IS(negative_prepare)) {
        return Mode == WS_PREPARE_MODE ? -5 : 0;
    }
    if (KIND_IS(negative_receive)) {
        return Mode == WS_PREPARE_MODE ? Reply("four", ReplyBuffer, ReplySize, Mode) : -6;
    }
    if (KIND_IS(zero_reply)) {
        *ReplySize = 0;
        return 0;
    }
    if (KIND_IS(throwing)) {
        throw std::runtime_error("thrown inside the plugin");
    }
    if (KIND_IS(slow)) {
        if (body == "block" && Mode == WS_PREPARE_MODE) {
            BlockUntilReleased();
        }
        return Reply(body == "block" ? "done" : "pong", ReplyBuffer, ReplySize, Mode);
    }
    return Reply("reply:" + body, ReplyBuffer, ReplySize, Mode);
}
} // namespace

TEST_PLUGIN_EXPORT int32_t WS_Initialize(void) {
    {
        const std::lock_guard lock(state_lock);
        ++counters.Initialize;
        // A library kept mapped across loads blocks again after each new start.
        released = false;
    }
    if (KIND_IS(throwing)) {
        throw std::runtime_error("initialisation failed inside the plugin");
    }
    return 0;
}

TEST_PLUGIN_EXPORT int32_t WS_Execute(void) {
    return -1;
}

TEST_PLUGIN_EXPORT int32_t WS_ExecuteEx(const char* Request, int32_t RequestLength, char* Reply, int32_t* ReplySize,
                                        int32_t Mode) {
    Record(Request, RequestLength, Mode);
    struct TLeave {
        ~TLeave() { Leave(); }
    } leave;
    return Execute(Request, RequestLength, Reply, ReplySize, Mode);
}

#ifndef TEST_PLUGIN_WITHOUT_SHUTDOWN
TEST_PLUGIN_EXPORT int32_t WS_Shutdown(void) {
    const std::lock_guard lock(state_lock);
    ++counters.Shutdown;
    if (commands_inside > 0) {
        ++counters.ShutdownDuringCommand;
    }
    return 0;
}
#endif

TEST_PLUGIN_EXPORT void TestPlugin_Counters(TTestPluginCounters* Counters) {
    const std::lock_guard lock(state_lock);
    *Counters = counters;
}

TEST_PLUGIN_EXPORT int32_t TestPlugin_LastRequest(char* Buffer, int32_t Capacity) {
    const std::lock_guard lock(state_lock);
    std::copy_n(last_request.begin(), std::min<std::size_t>(last_request.size(), Capacity), Buffer);
    return last_length;
}

TEST_PLUGIN_EXPORT int32_t TestPlugin_WaitEntered(int32_t TimeoutMs) {
    std::unique_lock lock(state_lock);
    return state_changed.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [] { return blocked_inside > 0; });
}

TEST_PLUGIN_EXPORT void TestPlugin_Release(void) {
    const std::lock_guard lock(state_lock);
    released = true;
    state_changed.notify_all();
}
