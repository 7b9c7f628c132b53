#pragma once

#include <initializer_list>

// A manual-reset event: once set it stays set, for every waiter, until Reset. Any thread may set, reset
// or wait. Backed by a descriptor that poll() can wait on, so waits can mix events and other descriptors.
class TEvent {
public:
    TEvent(); // throws std::system_error when the system has no descriptor left
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Readable while the event is set.
    int Handle() const { return FHandle; }

private:
    int FHandle;
};

// Waits until one of Events is set. Returns the index of the first set event in the list's order, or -1
// when TimeoutMs (negative: no limit) passed first. Throws std::system_error when the wait itself fails.
int WaitForAnyEvent(std::initializer_list<const TEvent*> Events, int TimeoutMs = -1);
