#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

#include "webserver/HttpLimits.h"

// The server's connection threads, each tagged with the listener it serves. A thread is registered before
// it starts, so no clean-up can miss it; what its body holds is released on that thread when the body
// returns, and the thread is joined by whoever starts the next one, reaps, or stops it; no thread frees
// itself.
class TServerThreads {
public:
    // A thread's run; it should return soon after its stop token is triggered.
    using TBody = std::function<void(std::stop_token)>;

    explicit TServerThreads(std::size_t Limit = HttpLimits::MaxConnectionThreads);
    ~TServerThreads();
    TServerThreads(const TServerThreads&) = delete;
    TServerThreads& operator=(const TServerThreads&) = delete;

    // Runs Body on a thread of its own. False, with Body released at once, when the limit of running
    // threads is reached (logged once each time it is reached, not for every refusal while it lasts) or after
    // Cleanup.
    bool Start(TBody Body, const void* Owner);
    // Asks Owner's threads (also those that start meanwhile) to stop and waits until every one has ended.
    void StopAndWait(const void* Owner);
    // Joins the threads whose runs have ended.
    void ReapFinished();
    // At program end: logs how many threads still run, stops them all, waits for them and refuses new ones.
    void Cleanup();
    std::size_t RunningCount() const;

private:
    struct TEntry {
        const void* Owner = nullptr;
        TBody Body;
        bool Finished = false;
        std::jthread Thread; // declared last: destroying an entry joins its thread first
    };
    using TEntryList = std::list<TEntry>;

    void Run(TEntry& Entry, std::stop_token StopToken);
    TEntryList TakeFinished();
    void StopAndWaitWhere(const std::function<bool(const TEntry&)>& Selected);

    std::size_t FLimit;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    TEntryList FEntries;
    std::size_t FRunning = 0;
    bool FClosed = false;
    bool FLimitReported = false;
};

// The connection threads of this process.
TServerThreads& ServerThreads();
