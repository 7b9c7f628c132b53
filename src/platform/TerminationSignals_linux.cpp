/*
 * Turns SIGINT and SIGTERM into values a thread collects: the constructor blocks both in the
 * calling thread and keeps the previous mask, Wait takes one pending signal with sigwait, and the
 * destructor restores the saved mask in the thread that runs it.
 */
#include "platform/TerminationSignals.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

TTerminationSignals::TTerminationSignals() {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    // pthread_sigmask and sigwait return an error number rather than setting errno, so that number
    // is what gets thrown.
    if (const int Error = pthread_sigmask(SIG_BLOCK, &FSignals, &FPrevious); Error != 0) {
        throw std::system_error(Error, std::generic_category(), "pthread_sigmask");
    }
}

TTerminationSignals::~TTerminationSignals() {
    pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
}

int TTerminationSignals::Wait() {
    for (;;) {
        int Signal = 0;
        const int Error = sigwait(&FSignals, &Signal);
        if (Error == 0) {
            return Signal;
        }
        if (Error != EINTR) {
            throw std::system_error(Error, std::generic_category(), "sigwait");
        }
    }
}

const char* TTerminationSignals::Name(int Signal) {
    switch (Signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "another signal";
    }
}
