/*
 * Implements the socket waits with fcntl and poll, and SIGPIPE handling with a process-wide ignore
 * installed once.
 */
#include "platform/SocketWait.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>

bool SetSocketNonBlocking(int Handle) {
    const int Flags = fcntl(Handle, F_GETFL);
    return Flags >= 0 && fcntl(Handle, F_SETFL, Flags | O_NONBLOCK) == 0;
}

TSocketWait WaitSocket(int Handle, bool ForWrite, int TimeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once and Left is recomputed each pass, so a 500 ms wait interrupted
    // after 200 ms polls 300 ms more; a negative TimeoutMs counts as 0, a single check without
    // waiting.
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        pollfd Entry{Handle, static_cast<short>(ForWrite ? POLLOUT : POLLIN), 0};
        const int Result = poll(&Entry, 1, Left > 0 ? static_cast<int>(Left) : 0);
        if (Result > 0) {
            return TSocketWait::Ready; // errors and hang-ups show up in the following read or write
        }
        if (Result == 0) {
            return TSocketWait::TimedOut;
        }
        if (errno != EINTR) {
            return TSocketWait::Failed;
        }
    }
}

void IgnoreBrokenPipe() {
    static std::once_flag Once;
    // call_once keeps concurrent first calls from racing; the ignored disposition applies to every
    // thread of the process.
    std::call_once(Once, [] { std::signal(SIGPIPE, SIG_IGN); });
}
