#include "webserver/ServerThreads.h"

#include <string>
#include <utility>

#include "logging/U_LogFile.h"
#include "webserver/HttpDaemon.h"

TServerThreads::TServerThreads(std::size_t Limit) : FLimit(Limit) {}

TServerThreads::~TServerThreads() { Cleanup(); }

bool TServerThreads::Start(std::unique_ptr<ThttpThread> Connection, const void* Owner) {
    TEntryList finished;
    std::unique_lock lock(FLock);
    finished = TakeFinished(lock);
    if (FClosed || FRunning >= FLimit)
        return false;
    TEntry& entry = FEntries.emplace_back();
    entry.Owner = Owner;
    entry.Connection = std::move(Connection);
    ++FRunning;
    try {
        // Started under the lock: the new thread cannot report its end before its entry is complete.
        entry.Thread = std::jthread([this, &entry](std::stop_token StopToken) { Run(entry, std::move(StopToken)); });
    } catch (...) {
        --FRunning;
        FEntries.pop_back();
        throw;
    }
    lock.unlock();
    return true;
}

void TServerThreads::Run(TEntry& Entry, std::stop_token StopToken) {
    try {
        Entry.Connection->Execute(std::move(StopToken));
    } catch (...) {
        HostLogCurrentException(Entry.Connection.get(), "ThttpThread.Execute");
    }
    try {
        // Socket and buffers go only now, after the run has ended, and on the thread that used them.
        Entry.Connection.reset();
    } catch (...) {
        HostLogCurrentException(nullptr, "ThttpThread.Destroy");
    }
    {
        const std::lock_guard lock(FLock);
        Entry.Finished = true;
        --FRunning;
    }
    FChanged.notify_all();
}

TServerThreads::TEntryList TServerThreads::TakeFinished(std::unique_lock<std::mutex>& /*Lock*/) {
    TEntryList finished;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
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
    finished = TakeFinished(lock);
    lock.unlock();
    // The entries are destroyed here, outside the lock, which joins their threads.
}

void TServerThreads::StopAndWaitWhere(const std::function<bool(const TEntry&)>& Selected) {
    std::unique_lock lock(FLock);
    for (auto& entry : FEntries)
        if (Selected(entry))
            entry.Thread.request_stop();
    const auto running = [&] {
        for (const auto& entry : FEntries)
            if (Selected(entry) && !entry.Finished)
                return true;
        return false;
    };
    FChanged.wait(lock, [&] { return !running(); });
    TEntryList finished = TakeFinished(lock);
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
