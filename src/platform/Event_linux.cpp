/*
 * Each event is a non-blocking eventfd counter: Set adds one, Reset reads the counter back to
 * zero, and "set" means the descriptor is readable. IsSet and WaitForAnyEvent test that
 * readability with poll.
 */
#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <vector>

TEvent::TEvent() : FHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (FHandle < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

TEvent::~TEvent() { close(FHandle); }

void TEvent::Set() {
    const std::uint64_t One = 1;
    // Only a counter at its maximum refuses the write, and then the event is set already.
    [[maybe_unused]] const auto Written = write(FHandle, &One, sizeof One);
}

// On an event that is not set the read fails at once with EAGAIN, because the descriptor is
// non-blocking, so Reset never blocks.
void TEvent::Reset() {
    std::uint64_t Count = 0;
    [[maybe_unused]] const auto Read = read(FHandle, &Count, sizeof Count);
}

bool TEvent::IsSet() const {
    pollfd Entry{FHandle, POLLIN, 0};
    return poll(&Entry, 1, 0) == 1 && (Entry.revents & POLLIN) != 0;
}

int WaitForAnyEvent(std::initializer_list<const TEvent*> Events, int TimeoutMs) {
    std::vector<pollfd> Entries;
    for (const TEvent* Event : Events)
        Entries.push_back(pollfd{Event->Handle(), POLLIN, 0});
    using Clock = std::chrono::steady_clock;
    // With TimeoutMs at or above zero, the time left is recomputed on each pass, so a poll
    // interrupted by a signal resumes with only the rest of the limit. A negative TimeoutMs
    // ignores the deadline.
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        int Wait = TimeoutMs;
        if (TimeoutMs >= 0) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
            Wait = Left.count() > 0 ? static_cast<int>(Left.count()) : 0;
        }
        const int Ready = poll(Entries.data(), Entries.size(), Wait);
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready < 0)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (Ready == 0)
            return -1;
        // When several events are ready at once, the lowest index wins.
        for (std::size_t I = 0; I < Entries.size(); ++I) {
            if (Entries[I].revents & POLLIN)
                return static_cast<int>(I);
        }
    }
}
