/*
 * Runs connection bodies on std::jthread entries kept in a list guarded by FLock. Start appends an
 * entry and launches its thread, and Run marks the entry finished and signals FChanged. Whoever
 * next calls Start, ReapFinished or a stop splices the finished entries out under the lock and
 * destroys them after it, which joins their threads. FRunning counts the entries not yet finished
 * and is checked against FLimit.
 */
#include "webserver/ServerThreads.h"

#include <string>
#include <utility>

#include "logging/U_LogFile.h"

TServerThreads::TServerThreads(std::size_t Limit) : FLimit(Limit) {}

TServerThreads::~TServerThreads() { Cleanup(); }

bool TServerThreads::Start(TBody Body, const void* Owner) {
    TEntryList finished;
    std::unique_lock lock(FLock);
    // Finished entries are taken out under the lock but destroyed only when this function returns,
    // after the lock is released, so joining never holds FLock.
    finished = TakeFinished();
    if (FClosed)
        return false;
    if (FRunning >= FLimit) {
        if (!std::exchange(FLimitReported, true))
            HostLog(this,
                    "All " + std::to_string(FLimit) + " connection threads are busy; new connections wait for one",
                    lkWarning);
        return false;
    }
    // A start that succeeds rearms the warning, so the next time the limit is reached it is logged
    // again.
    FLimitReported = false;
    // A std::list keeps the entry's address stable for the thread's reference while other entries
    // are added and removed.
    TEntry& entry = FEntries.emplace_back();
    entry.Owner = Owner;
    entry.Body = std::move(Body);
    ++FRunning;
    try {
        // Started under the lock: the new thread cannot report its end before its entry is complete.
        entry.Thread = std::jthread([this, &entry](std::stop_token StopToken) { Run(entry, std::move(StopToken)); });
    } catch (...) {
        // Undoes the registration when the thread cannot be created, so FRunning matches the
        // threads that run.
        --FRunning;
        FEntries.pop_back();
        throw;
    }
    lock.unlock();
    return true;
}

void TServerThreads::Run(TEntry& Entry, std::stop_token StopToken) {
    try {
        Entry.Body(std::move(StopToken));
    } catch (...) {
        HostLogCurrentException(this, "TServerThreads.Run");
    }
    try {
        // Sockets and buffers go only now, after the run has ended, and on the thread that used them.
        Entry.Body = nullptr;
    } catch (...) {
        HostLogCurrentException(this, "TServerThreads.Release");
    }
    {
        const std::lock_guard lock(FLock);
        Entry.Finished = true;
        --FRunning;
    }
    // Notified after the lock is released; StopAndWaitWhere checks its selection again on each
    // wake-up.
    FChanged.notify_all();
}

TServerThreads::TEntryList TServerThreads::TakeFinished() {
    TEntryList finished;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        // Taken before splice moves the node into finished.
        const auto next = std::next(it);
        if (it->Finished)
            finished.splice(finished.end(), FEntries, it);
        it = next;
    }
    return finished;
}

void TServerThreads::ReapFinished() {
    TEntryList finished;
    std::unique_lock lock(FLock);
    finished = TakeFinished();
    lock.unlock();
    // The entries are destroyed here, outside the lock, which joins their threads.
}

void TServerThreads::StopAndWaitWhere(const std::function<bool(const TEntry&)>& Selected) {
    std::unique_lock lock(FLock);
    // Asked again on every wake-up: a selected thread may have started another one meanwhile.
    const auto stopAndCheckRunning = [&] {
        bool running = false;
        for (auto& entry : FEntries)
            if (Selected(entry) && !entry.Finished) {
                entry.Thread.request_stop();
                running = true;
            }
        return running;
    };
    FChanged.wait(lock, [&] { return !stopAndCheckRunning(); });
    TEntryList finished = TakeFinished();
    lock.unlock();
}

void TServerThreads::StopAndWait(const void* Owner) {
    StopAndWaitWhere([Owner](const TEntry& Entry) { return Entry.Owner == Owner; });
}

void TServerThreads::Cleanup() {
    {
        const std::lock_guard lock(FLock);
        FClosed = true;
        if (FRunning > 0)
            HostLog(this, "Server threads cleanup: " + std::to_string(FRunning) + " threads.", lkSummary);
    }
    StopAndWaitWhere([](const TEntry&) { return true; });
}

std::size_t TServerThreads::RunningCount() const {
    const std::lock_guard lock(FLock);
    return FRunning;
}

TServerThreads& ServerThreads() {
    static TServerThreads Threads;
    return Threads;
}
