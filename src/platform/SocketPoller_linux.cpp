/*
 * Implements TSocketPoller on epoll: each watched socket's tag rides in the event data, and an
 * eventfd is registered with a null tag. Wake raises the eventfd counter, which makes it readable;
 * Wait reports that as a tagless entry and drains the counter. Registrations are level-triggered,
 * so a socket that stays ready is reported by every Wait until it is served, changed or forgotten.
 */
#include "platform/SocketPoller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

int CreateOrThrow(int Handle, const char* What) {
    if (Handle < 0)
        throw std::system_error(errno, std::generic_category(), What);
    return Handle;
}

std::uint32_t EventsFor(TSocketPoller::TInterest Interest) {
    return Interest == TSocketPoller::TInterest::Read ? EPOLLIN : EPOLLOUT;
}

bool Control(int Poll, int Operation, int Handle, std::uint32_t Events, void* Tag) {
    epoll_event Event{};
    Event.events = Events;
    Event.data.ptr = Tag;
    return epoll_ctl(Poll, Operation, Handle, &Event) == 0;
}

} // namespace

TSocketPoller::TSocketPoller()
    : FPoll(CreateOrThrow(epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
      FWake(CreateOrThrow(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")) {
    // The null tag marks the eventfd, so a socket watched with a null tag would be reported as a
    // wake.
    if (!Control(FPoll.Get(), EPOLL_CTL_ADD, FWake.Get(), EPOLLIN, nullptr))
        throw std::system_error(errno, std::generic_category(), "epoll_ctl");
}

bool TSocketPoller::Watch(int Handle, TInterest Interest, void* Tag) {
    return Control(FPoll.Get(), EPOLL_CTL_ADD, Handle, EventsFor(Interest), Tag);
}

bool TSocketPoller::WatchExclusive(int Handle, void* Tag) {
    // Epoll accepts EPOLLEXCLUSIVE only when adding, so Change on a socket watched this way fails
    // with EINVAL.
    return Control(FPoll.Get(), EPOLL_CTL_ADD, Handle, EPOLLIN | EPOLLEXCLUSIVE, Tag);
}

bool TSocketPoller::Change(int Handle, TInterest Interest, void* Tag) {
    return Control(FPoll.Get(), EPOLL_CTL_MOD, Handle, EventsFor(Interest), Tag);
}

void TSocketPoller::Forget(int Handle) {
    // Errors are ignored, so forgetting a handle that is not watched has no effect.
    static_cast<void>(epoll_ctl(FPoll.Get(), EPOLL_CTL_DEL, Handle, nullptr));
}

std::size_t TSocketPoller::Wait(std::span<TReady> Ready, int TimeoutMs) {
    std::array<epoll_event, 64> Events{};
    // At most 64 events per call; the rest come in later calls. Ready must hold at least one
    // entry, since epoll_wait fails for zero and Wait then throws.
    const int MaxEvents = static_cast<int>(std::min(Ready.size(), Events.size()));
    const int Count = epoll_wait(FPoll.Get(), Events.data(), MaxEvents, TimeoutMs);
    if (Count < 0) {
        if (errno == EINTR)
            return 0;
        throw std::system_error(errno, std::generic_category(), "epoll_wait");
    }
    for (int I = 0; I < Count; ++I) {
        void* Tag = Events[I].data.ptr; // NOLINT(cppcoreguidelines-pro-type-union-access): the system's type
        if (Tag == nullptr) {
            std::uint64_t Wakes = 0;
            // Reading resets the counter, so several Wake calls give one tagless entry; without
            // the read the eventfd would stay readable and every Wait would return at once.
            static_cast<void>(read(FWake.Get(), &Wakes, sizeof(Wakes)));
        }
        Ready[static_cast<std::size_t>(I)].Tag = Tag;
    }
    return static_cast<std::size_t>(Count);
}

void TSocketPoller::Wake() {
    const std::uint64_t One = 1;
    static_cast<void>(write(FWake.Get(), &One, sizeof(One)));
}
