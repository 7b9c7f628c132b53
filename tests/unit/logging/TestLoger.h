/*
 * A test logger built on TOvLoger: direct writing, quick retries, and a file header it writes
 * itself. Counters record how often a new file was opened and a name was expanded. ExpandFileName
 * can be forced to return a fixed name. WaitFor polls a condition for tests that wait on another
 * thread.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "logging/OvLoger.h"

namespace logtest {

// A direct-mode logger with quick retries, writing records the way the tracer does.
class TTestLoger : public TOvLoger {
public:
    // Every new file gets "<header>" written first and bumps NewFiles, so tests can count how
    // often the file was reopened.
    explicit TTestLoger(const std::string& FileName) {
        SetFileName(FileName);
        SetDirect(true);
        SetRetryDelay(1);
        OnNewFile = [this](TOvLoger&, TPrivateFile& Stream) {
            ++NewFiles;
            Stream.Write("<header>");
        };
    }
    // Switching the logger off here runs while the counters and the callback's captured this are
    // still alive.
    ~TTestLoger() override { SetActive(false); }

    // Writes under the logger's lock. It flushes only in direct mode, so buffered mode can still
    // be seen holding back data.
    void Log(std::string_view Record) {
        TOvLockGuard guard(*this);
        WriteBuffer(Record);
        if (Direct()) {
            Writer().Flush();
        }
    }
    // Counts each call. A non-empty FixedExpansion replaces the template's expansion entirely.
    std::string ExpandFileName(const std::string& Template) override {
        ++Expansions;
        return FixedExpansion.empty() ? TOvLoger::ExpandFileName(Template) : FixedExpansion;
    }

    std::atomic<int> NewFiles{0};
    std::atomic<int> Expansions{0};
    std::string FixedExpansion;
};

// Polls up to 500 times at 10 ms, about five seconds, then checks once more, so a condition that
// turns true at the very end is still seen.
inline bool WaitFor(const std::function<bool()>& Condition) {
    for (int i = 0; i < 500; ++i) {
        if (Condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Condition();
}

} // namespace logtest
