#pragma once

#include <cstddef>
#include <span>

#include "platform/UniqueFd.h"

// Readiness of many sockets for one thread that drives them all without blocking on any of them. Each
// watched socket carries a tag that comes back with its readiness. A socket may also be watched by the
// pollers of other threads in exclusive mode (a listening socket shared by several such threads), so that a
// new connection wakes one of them rather than all.
class TSocketPoller {
public:
    enum class TInterest { Read, Write };
    struct TReady {
        void* Tag = nullptr; // nullptr: the poller was woken
    };

    TSocketPoller(); // throws std::system_error when the system has no descriptor left
    TSocketPoller(const TSocketPoller&) = delete;
    TSocketPoller& operator=(const TSocketPoller&) = delete;

    // Starts watching Handle; false (errno set) when the system refuses.
    bool Watch(int Handle, TInterest Interest, void* Tag);
    bool WatchExclusive(int Handle, void* Tag);
    bool Change(int Handle, TInterest Interest, void* Tag);
    void Forget(int Handle);
    // Waits at most TimeoutMs (negative: no limit) and fills Ready; returns how many entries it filled, 0
    // when the time ran out. An interrupted wait returns 0 too. Throws std::system_error when the wait fails.
    std::size_t Wait(std::span<TReady> Ready, int TimeoutMs);
    // Makes a current or the next Wait return with an entry without a tag, until Wait has reported it.
    // Safe from any thread.
    void Wake();

private:
    TUniqueFd FPoll;
    TUniqueFd FWake;
};
