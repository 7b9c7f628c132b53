#pragma once

// Per-thread initialisation of the system's component runtime around a plugin command.
// Linux has no such runtime, so both hooks do nothing there; they keep the call sites where a port needs them.
void ComInitializeThread();
void ComUninitializeThread();

// Brackets one scope of a thread with the two hooks.
class TComThreadScope {
public:
    TComThreadScope() { ComInitializeThread(); }
    ~TComThreadScope() { ComUninitializeThread(); }
    TComThreadScope(const TComThreadScope&) = delete;
    TComThreadScope& operator=(const TComThreadScope&) = delete;
};
