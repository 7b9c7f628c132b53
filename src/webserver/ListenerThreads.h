#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stop_token>

// The count of one listener's connection threads and what to start when the last waiting one takes a
// connection: another thread at once while there are fewer than the eager number, past them a watch that adds
// threads only while connections held for longer than a stall wait leave fewer than the eager number for the
// rest. Threads that keep finishing connections serve the queued ones sooner than more threads sharing the same
// cores would; held-up ones (a plugin waiting for the user, a silent peer) must not keep the next ones waiting.
// Starts no thread itself: a thread it asks for is counted already, and one that cannot start is handed back.
// Every member may be called from any thread of the listener.
class TListenerThreads {
public:
    using TClock = std::chrono::steady_clock;
    enum class TGrowth { None, Spare, Watch };

    // Marks a connection as being served, from Since until the mark goes.
    class TServing {
    public:
        explicit TServing(TListenerThreads& Threads, TClock::time_point Since = TClock::now());
        ~TServing();
        TServing(const TServing&) = delete;
        TServing& operator=(const TServing&) = delete;

    private:
        TListenerThreads& FThreads;
        std::multiset<TClock::time_point>::iterator FSince;
    };

    // Back to the listener's own thread alone.
    void Reset();
    // Around each wait for a connection; EndWait tells what to start for the next connection.
    void BeginWait();
    TGrowth EndWait(bool TookConnection, bool Stopping);
    bool OthersWaiting() const;
    // A thread asked for that could not start.
    void NotStarted(TGrowth Growth);
    void SpareEnded();

    // The watch's run: waits a stall wait at a time while every thread is busy. 0 once one waits for a
    // connection again or the listener stops; otherwise the threads to add, counted already, the watching
    // thread one of them.
    std::size_t WatchForMissing(const std::stop_token& StopToken, const std::atomic<bool>& Stopping);
    // Threads the connections held at Now call for.
    std::size_t Missing(TClock::time_point Now) const;

private:
    std::size_t MissingLocked(TClock::time_point Now) const;

    mutable std::mutex FLock;
    std::condition_variable_any FStallCheck; // the watch waits on it; only a stop request wakes it early
    std::size_t FThreads = 1;
    std::size_t FWaiting = 0;
    std::multiset<TClock::time_point> FServingSince;
    bool FWatching = false;
};
