/*
 * Counts a listener's connection threads under FLock. FThreads counts them in all, FWaiting counts
 * those blocked waiting for a connection, and FServingSince holds the ordered start times of
 * connections being served, kept by the TServing guard. When the last waiting thread takes a
 * connection, EndWait grants a spare thread up to EagerConnectionThreads, and beyond that one
 * watcher, which WatchForMissing lets add threads for stalled connections. A grant whose thread
 * fails to start is given back with NotStarted.
 */
#include "webserver/ListenerThreads.h"

#include <iterator>

#include "webserver/HttpLimits.h"

namespace {

constexpr std::chrono::milliseconds StallWait(HttpLimits::StalledThreadsWaitMs);

} // namespace

TListenerThreads::TServing::TServing(TListenerThreads& Threads, TClock::time_point Since) : FThreads(Threads) {
    const std::lock_guard lock(FThreads.FLock);
    FSince = FThreads.FServingSince.insert(Since);
}

TListenerThreads::TServing::~TServing() {
    const std::lock_guard lock(FThreads.FLock);
    FThreads.FServingSince.erase(FSince);
}

void TListenerThreads::Reset() {
    const std::lock_guard lock(FLock);
    FThreads = 1;
    FWaiting = 0;
    FWatching = false;
}

void TListenerThreads::BeginWait() {
    const std::lock_guard lock(FLock);
    ++FWaiting;
}

TListenerThreads::TGrowth TListenerThreads::EndWait(bool TookConnection, bool Stopping) {
    const std::lock_guard lock(FLock);
    --FWaiting;
    // Growth only when the thread that took a connection leaves none waiting, and not while
    // stopping.
    if (!TookConnection || FWaiting > 0 || Stopping)
        return TGrowth::None;
    if (FThreads < HttpLimits::EagerConnectionThreads) {
        ++FThreads;
        return TGrowth::Spare;
    }
    if (FWatching)
        return TGrowth::None;
    FWatching = true;
    return TGrowth::Watch;
}

bool TListenerThreads::OthersWaiting() const {
    const std::lock_guard lock(FLock);
    return FWaiting > 0;
}

void TListenerThreads::NotStarted(TGrowth Growth) {
    const std::lock_guard lock(FLock);
    if (Growth == TGrowth::Spare)
        --FThreads;
    else if (Growth == TGrowth::Watch)
        FWatching = false;
}

void TListenerThreads::SpareEnded() {
    const std::lock_guard lock(FLock);
    --FThreads;
}

std::size_t TListenerThreads::WatchForMissing(const std::stop_token& StopToken, const std::atomic<bool>& Stopping) {
    std::unique_lock lock(FLock);
    std::size_t missing = 0;
    while (missing == 0) {
        // The predicate is always false, so each pass waits the full StallWait unless a stop is
        // requested.
        FStallCheck.wait_for(lock, StopToken, StallWait, [] { return false; });
        if (StopToken.stop_requested() || Stopping || FWaiting > 0)
            break;
        missing = MissingLocked(TClock::now());
    }
    FWatching = false;
    // The missing threads are counted here, before they start.
    FThreads += missing;
    return missing;
}

std::size_t TListenerThreads::Missing(TClock::time_point Now) const {
    const std::lock_guard lock(FLock);
    return MissingLocked(Now);
}

std::size_t TListenerThreads::MissingLocked(TClock::time_point Now) const {
    const auto held =
        static_cast<std::size_t>(std::distance(FServingSince.begin(), FServingSince.lower_bound(Now - StallWait)));
    const std::size_t wanted = held + HttpLimits::EagerConnectionThreads;
    return wanted > FThreads ? wanted - FThreads : 0;
}
