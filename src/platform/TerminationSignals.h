#pragma once

#include <signal.h>

// SIGINT and SIGTERM turned from process killers into events a thread waits for. Blocks both in the calling
// thread, and so in every thread it starts afterwards: create it first thing in main, before any thread exists.
class TTerminationSignals {
public:
    TTerminationSignals();
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // Waits until one of them arrives and returns its number.
    int Wait();
    // "SIGINT", "SIGTERM", or "another signal".
    static const char* Name(int Signal);

private:
    sigset_t FSignals{};
    sigset_t FPrevious{};
};
