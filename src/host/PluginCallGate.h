#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Counts the threads inside the plugin library, so that the library is never released under one of them.
// Closing the gate refuses new calls; draining waits until the last running call has left.
class TPluginCallGate {
public:
    // One call's passage: counted from construction to destruction when the gate let it in.
    class TPass {
    public:
        explicit TPass(TPluginCallGate& Gate) : FGate(Gate), FEntered(Gate.Enter()) {}
        ~TPass();
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;
        explicit operator bool() const { return FEntered; }

    private:
        TPluginCallGate& FGate;
        bool FEntered;
    };

    // Closes the gate and waits until no call is inside, at most Timeout; true when none is left.
    bool CloseAndDrain(std::chrono::milliseconds Timeout);
    // Lets calls in again.
    void Open();
    int Running() const;

private:
    bool Enter();
    void Leave();

    mutable std::mutex FLock;
    std::condition_variable FIdle;
    int FRunning = 0;
    bool FClosed = false;
};
