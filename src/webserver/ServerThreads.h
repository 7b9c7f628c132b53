#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "webserver/HttpLimits.h"

class ThttpThread;

// The connection threads that run, each tagged with the listener that accepted its connection.
// A connection's thread is registered before it starts, so no clean-up can miss it; its connection
// object (socket and buffers) is released on that thread after its run has ended, and the thread is
// joined by whoever starts the next one, reaps, or stops it; no thread frees itself.
class TServerThreads {
public:
    explicit TServerThreads(std::size_t Limit = HttpLimits::MaxConnectionThreads);
    ~TServerThreads();
    TServerThreads(const TServerThreads&) = delete;
    TServerThreads& operator=(const TServerThreads&) = delete;

    // Runs Connection on a thread of its own. False when the limit of running threads is reached or
    // after Cleanup; Connection is then released at once, which closes its socket.
    bool Start(std::unique_ptr<ThttpThread> Connection, const void* Owner);
    // Asks Owner's connection threads to stop and waits until every one of them has ended.
    void StopAndWait(const void* Owner);
    // Joins the threads whose runs have ended.
    void ReapFinished();
    // At program end: logs how many threads still run, stops them all, waits for them and refuses new ones.
    void Cleanup();
    std::size_t RunningCount() const;

private:
    struct TEntry {
        const void* Owner = nullptr;
        std::unique_ptr<ThttpThread> Connection;
        bool Finished = false;
        std::jthread Thread; // declared last: destroying an entry joins its thread first
    };
    using TEntryList = std::list<TEntry>;

    void Run(TEntry& Entry, std::stop_token StopToken);
    TEntryList TakeFinished(std::unique_lock<std::mutex>& Lock);
    void StopAndWaitWhere(const std::function<bool(const TEntry&)>& Selected);

    std::size_t FLimit;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    TEntryList FEntries;
    std::size_t FRunning = 0;
    bool FClosed = false;
};

// The connection threads of this process.
TServerThreads& ServerThreads();
