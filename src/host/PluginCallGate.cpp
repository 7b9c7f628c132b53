/*
 * Counts admitted calls under one mutex: a TPass enters on construction and leaves on destruction
 * only when admitted. The last call to leave wakes CloseAndDrain, and Open lets calls in again
 * after a drain, timed out or not.
 */
#include "host/PluginCallGate.h"

TPluginCallGate::TPass::~TPass() {
    if (FEntered) {
        FGate.Leave();
    }
}

bool TPluginCallGate::Enter() {
    const std::lock_guard lock(FLock);
    if (FClosed) {
        return false;
    }
    ++FRunning;
    return true;
}

void TPluginCallGate::Leave() {
    bool now_idle = false;
    {
        const std::lock_guard lock(FLock);
        now_idle = --FRunning == 0;
    }
    // Notifying after the lock is released spares the woken drainer from blocking on it again.
    if (now_idle) {
        FIdle.notify_all();
    }
}

bool TPluginCallGate::CloseAndDrain(std::chrono::milliseconds Timeout) {
    std::unique_lock lock(FLock);
    FClosed = true;
    return FIdle.wait_for(lock, Timeout, [this] { return FRunning == 0; });
}

void TPluginCallGate::Open() {
    const std::lock_guard lock(FLock);
    FClosed = false;
}

int TPluginCallGate::Running() const {
    const std::lock_guard lock(FLock);
    return FRunning;
}
