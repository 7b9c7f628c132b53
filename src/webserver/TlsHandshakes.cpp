#include "webserver/TlsHandshakes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <list>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include "logging/U_LogFile.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWait.h"
#include "webserver/HttpLimits.h"
#include "webserver/SSLByteStream.h"
#include "webserver/U_InitSSL.h"

namespace {

// Handshakes are work for the cores: one thread per core keeps them all busy without switching between threads.
std::size_t HandshakeThreadCount() {
    const std::size_t Cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(Cores, 1, HttpLimits::MaxHandshakeThreads);
}

} // namespace

// The handshakes one thread drives: it takes a waiting connection when there is room, takes each handshake a
// step further whenever its socket is ready, and drops the ones past their deadline.
class TTlsHandshakes::TLoop {
public:
    TLoop(TTlsHandshakes& Stage, TTcpSocket& Listener) : FStage(Stage), FListener(Listener) {}

    void Run(const std::stop_token& StopToken);
    void Wake() { FPoller.Wake(); }

private:
    using TClock = std::chrono::steady_clock;
    struct TPending;
    using TPendingList = std::list<TPending>;
    struct TPending {
        TTcpSocket Socket;
        std::unique_ptr<TSSLByteStream> Session;
        TClock::time_point Deadline;
        std::optional<TSocketPoller::TInterest> Watched;
        TPendingList::iterator Self;
    };

    void WatchListenerWhileThereIsRoom();
    void AcceptOne();
    void BeginHandshake(TTcpSocket Socket);
    void AcceptSSL(TPendingList::iterator Pending);
    bool WatchFor(TPending& Pending, TSocketPoller::TInterest Interest);
    void Drop(TPendingList::iterator Pending, int Code, const std::string& Text);
    void Remove(TPendingList::iterator Pending);
    void DropOverdue(TClock::time_point Now);
    int WaitTimeoutMs(TClock::time_point Now) const;

    TTlsHandshakes& FStage;
    TTcpSocket& FListener;
    TSocketPoller FPoller;
    // In the order they came, which is also the order of their deadlines.
    TPendingList FPending;
    bool FWatchingListener = false;
    TClock::time_point FAcceptPausedUntil;
};

void TTlsHandshakes::TLoop::Run(const std::stop_token& StopToken) {
    std::array<TSocketPoller::TReady, 64> Ready{};
    while (!StopToken.stop_requested()) {
        WatchListenerWhileThereIsRoom();
        const std::size_t Count = FPoller.Wait(Ready, WaitTimeoutMs(TClock::now()));
        for (std::size_t I = 0; I < Count && !StopToken.stop_requested(); ++I) {
            void* Tag = Ready[I].Tag;
            if (Tag == &FListener)
                AcceptOne();
            else if (Tag != nullptr)
                AcceptSSL(static_cast<TPending*>(Tag)->Self);
        }
        DropOverdue(TClock::now());
    }
}

void TTlsHandshakes::TLoop::WatchListenerWhileThereIsRoom() {
    const bool Room = FPending.size() < HttpLimits::MaxWaitingTlsConnections && FStage.HasRoomForMore() &&
                      TClock::now() >= FAcceptPausedUntil;
    if (Room == FWatchingListener)
        return;
    if (Room)
        FWatchingListener = FPoller.WatchExclusive(FListener.Handle(), &FListener);
    else {
        FPoller.Forget(FListener.Handle());
        FWatchingListener = false;
    }
}

// One connection per wake-up, so that the other threads take the next ones while this one works on it.
void TTlsHandshakes::TLoop::AcceptOne() {
    int Error = 0;
    TTcpSocket Socket = FListener.Accept(Error);
    if (!Socket.IsOpen()) {
        // Out of descriptors or memory: the connection stays queued; waiting a little keeps the shortage from
        // turning into a busy loop.
        if (Error != EAGAIN && Error != EWOULDBLOCK)
            FAcceptPausedUntil = TClock::now() + std::chrono::milliseconds(HttpLimits::StopCheckIntervalMs);
        return;
    }
    TuneAcceptedSocket(Socket);
    FStage.FOnAccepted();
    try {
        BeginHandshake(std::move(Socket));
    } catch (const std::exception& E) {
        HostLogException(&FStage, "Accepting SSL connection", E);
    }
}

void TTlsHandshakes::TLoop::BeginHandshake(TTcpSocket Socket) {
    HostLog(&FStage, "Accepting SSL connection ...", lkInfo);
    const int Handle = Socket.Handle();
    FPending.push_back({std::move(Socket), std::make_unique<TSSLByteStream>(Handle),
                        TClock::now() + std::chrono::milliseconds(FStage.FTimeoutMs), std::nullopt, {}});
    const auto Pending = std::prev(FPending.end());
    Pending->Self = Pending;
    if (!InitSSL(*Pending->Session, FStage.FContext.get())) {
        Drop(Pending, Pending->Session->LastError(), Pending->Session->LastErrorText());
        return;
    }
    AcceptSSL(Pending);
}

void TTlsHandshakes::TLoop::AcceptSSL(TPendingList::iterator Pending) {
    using enum TSSLByteStream::THandshakeStep;
    try {
        switch (Pending->Session->AcceptStep()) {
        case Done:
            if (Pending->Watched)
                FPoller.Forget(Pending->Socket.Handle());
            FStage.Hand({std::move(Pending->Socket), std::move(Pending->Session)});
            FPending.erase(Pending);
            return;
        case WantRead:
            if (!WatchFor(*Pending, TSocketPoller::TInterest::Read))
                Drop(Pending, errno, std::strerror(errno));
            return;
        case WantWrite:
            if (!WatchFor(*Pending, TSocketPoller::TInterest::Write))
                Drop(Pending, errno, std::strerror(errno));
            return;
        case Failed:
            Drop(Pending, Pending->Session->LastError(), Pending->Session->LastErrorText());
            return;
        }
    } catch (const std::exception& E) {
        HostLogException(&FStage, "Accepting SSL connection", E);
        Remove(Pending);
    }
}

bool TTlsHandshakes::TLoop::WatchFor(TPending& Pending, TSocketPoller::TInterest Interest) {
    if (Pending.Watched == Interest)
        return true;
    const int Handle = Pending.Socket.Handle();
    const bool Watching = Pending.Watched ? FPoller.Change(Handle, Interest, &Pending)
                                          : FPoller.Watch(Handle, Interest, &Pending);
    if (Watching)
        Pending.Watched = Interest;
    return Watching;
}

void TTlsHandshakes::TLoop::Drop(TPendingList::iterator Pending, int Code, const std::string& Text) {
    HostLog(&FStage, "Error while accepting SSL connection (" + std::to_string(Code) + ")", lkError, Text);
    Remove(Pending);
}

void TTlsHandshakes::TLoop::Remove(TPendingList::iterator Pending) {
    if (Pending->Watched)
        FPoller.Forget(Pending->Socket.Handle());
    FPending.erase(Pending);
}

void TTlsHandshakes::TLoop::DropOverdue(TClock::time_point Now) {
    while (!FPending.empty() && FPending.front().Deadline <= Now)
        Drop(FPending.begin(), ETIMEDOUT, "TLS handshake timed out");
}

int TTlsHandshakes::TLoop::WaitTimeoutMs(TClock::time_point Now) const {
    // Without the listener, room for more is looked for again now and then.
    int Timeout = FWatchingListener ? -1 : HttpLimits::StopCheckIntervalMs;
    if (!FPending.empty()) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(FPending.front().Deadline - Now).count();
        const int UntilDeadline = static_cast<int>(std::max<decltype(Left)>(Left, 0));
        Timeout = Timeout < 0 ? UntilDeadline : std::min(Timeout, UntilDeadline);
    }
    return Timeout;
}

TTlsHandshakes::TTlsHandshakes(TTcpSocket& Listener, std::shared_ptr<const TSSLContext> Context, int TimeoutMs,
                               TAcceptedEvent OnAccepted)
    : FContext(std::move(Context)), FTimeoutMs(TimeoutMs), FOnAccepted(std::move(OnAccepted)) {
    // The stage's threads take connections only when the listener has them, and never wait in accept.
    if (!SetSocketNonBlocking(Listener.Handle()))
        throw std::system_error(errno, std::generic_category(), "Listener without blocking");
    const std::size_t Count = HandshakeThreadCount();
    for (std::size_t I = 0; I < Count; ++I)
        FLoops.push_back(std::make_unique<TLoop>(*this, Listener));
    try {
        for (const auto& Loop : FLoops)
            FThreads.emplace_back([this, &Loop = *Loop](const std::stop_token& StopToken) { Run(Loop, StopToken); });
    } catch (...) {
        Close(); // the threads already running end before the members go
        throw;
    }
}

void TTlsHandshakes::Run(TLoop& Loop, const std::stop_token& StopToken) {
    try {
        Loop.Run(StopToken);
    } catch (const std::exception& E) {
        HostLogException(this, "TTlsHandshakes.Run", E);
    } catch (...) {
        HostLogCurrentException(this, "TTlsHandshakes.Run");
    }
}

TTlsHandshakes::~TTlsHandshakes() { Close(); }

TAcceptedConnection TTlsHandshakes::Take(int& Error) {
    std::unique_lock Lock(FLock);
    FHanded.wait_for(Lock, std::chrono::milliseconds(HttpLimits::AcceptWaitMs),
                     [this] { return FClosed || !FReady.empty(); });
    if (FClosed || FReady.empty()) {
        Error = FClosed ? EINVAL : EAGAIN;
        return {};
    }
    TAcceptedConnection Connection = std::move(FReady.front());
    FReady.pop_front();
    FReadyCount.store(FReady.size(), std::memory_order_relaxed);
    Error = 0;
    return Connection;
}

void TTlsHandshakes::Close() {
    {
        const std::lock_guard Lock(FLock);
        FClosed = true;
    }
    FHanded.notify_all();
    for (std::jthread& Thread : FThreads)
        Thread.request_stop();
    for (const auto& Loop : FLoops)
        Loop->Wake();
}

void TTlsHandshakes::Hand(TAcceptedConnection Connection) {
    {
        const std::lock_guard Lock(FLock);
        if (FClosed)
            return; // closed here, as the stage ends
        FReady.push_back(std::move(Connection));
        FReadyCount.store(FReady.size(), std::memory_order_relaxed);
    }
    FHanded.notify_one();
}

bool TTlsHandshakes::HasRoomForMore() const {
    return FReadyCount.load(std::memory_order_relaxed) < HttpLimits::MaxWaitingTlsConnections;
}
