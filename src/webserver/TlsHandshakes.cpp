#include "webserver/TlsHandshakes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <list>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/U_LogFile.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWait.h"
#include "webserver/HttpLimits.h"
#include "webserver/SSLByteStream.h"
#include "webserver/ServerThreads.h"
#include "webserver/U_InitSSL.h"

std::size_t TlsHandshakeThreadCount() {
    const std::size_t Cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(Cores, 1, HttpLimits::MaxHandshakeThreads);
}

// The handshakes one runner drives: it takes a waiting connection when there is room, takes each handshake a step
// further whenever its socket is ready, serves the connections whose handshake is complete, and drops the
// handshakes past their deadline. The loop belongs to one runner at a time, named by a generation.
class TTlsHandshakes::TLoop {
public:
    using TClock = std::chrono::steady_clock;

    TLoop(TTlsHandshakes& Stage, TTcpSocket& Listener) : FStage(Stage), FListener(Listener) {}

    // Drives the loop while Generation is its runner: returns on a stop request, when the stage closes, or when
    // another runner took the loop over while this one served an exchange.
    void Run(std::size_t Generation, const std::stop_token& StopToken);
    void Wake() { FPoller.Wake(); }

    // Whether the runner serves an exchange. One that has served it for a stall wait by Now hands the loop to a
    // runner of the next generation, which Start starts.
    bool ServingOrHandedOver(TClock::time_point Now, const std::function<bool(std::size_t Generation)>& Start);

private:
    struct TPending;
    using TPendingList = std::list<TPending>;
    struct TPending {
        TTcpSocket Socket;
        std::unique_ptr<TSSLByteStream> Session;
        TClock::time_point Deadline;
        std::optional<TSocketPoller::TInterest> Watched;
        TPendingList::iterator Self;
    };
    using TCompleted = std::optional<TAcceptedConnection>;

    bool Stopping(const std::stop_token& StopToken) const { return StopToken.stop_requested() || FStage.FClosed; }
    bool IsRunner(std::size_t Generation);
    // Serves a connection on this thread; false when the loop has another runner meanwhile.
    bool Serve(TAcceptedConnection Connection, std::size_t Generation, const std::stop_token& StopToken);
    void WatchListenerWhileThereIsRoom(TClock::time_point Now);
    TCompleted AcceptOne();
    TCompleted BeginHandshake(TTcpSocket Socket);
    TCompleted AcceptSSL(TPendingList::iterator Pending);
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

    std::mutex FRunnerLock;
    std::size_t FGeneration = 0;
    std::optional<TClock::time_point> FServingSince;
};

void TTlsHandshakes::TLoop::Run(std::size_t Generation, const std::stop_token& StopToken) {
    if (!IsRunner(Generation))
        return;
    std::array<TSocketPoller::TReady, 64> Ready{};
    while (!Stopping(StopToken)) {
        const TClock::time_point Now = TClock::now();
        WatchListenerWhileThereIsRoom(Now);
        const std::size_t Count = FPoller.Wait(Ready, WaitTimeoutMs(Now));
        for (std::size_t I = 0; I < Count && !Stopping(StopToken); ++I) {
            void* Tag = Ready[I].Tag;
            TCompleted Completed;
            if (Tag == &FListener)
                Completed = AcceptOne();
            else if (Tag != nullptr)
                Completed = AcceptSSL(static_cast<TPending*>(Tag)->Self);
            if (Completed && !Serve(std::move(*Completed), Generation, StopToken))
                return;
        }
        DropOverdue(TClock::now());
    }
}

bool TTlsHandshakes::TLoop::IsRunner(std::size_t Generation) {
    const std::lock_guard Lock(FRunnerLock);
    return FGeneration == Generation;
}

bool TTlsHandshakes::TLoop::Serve(TAcceptedConnection Connection, std::size_t Generation,
                                  const std::stop_token& StopToken) {
    {
        const std::lock_guard Lock(FRunnerLock);
        FServingSince = TClock::now();
    }
    FStage.WakeWatch();
    FStage.FServe(std::move(Connection), StopToken);
    const std::lock_guard Lock(FRunnerLock);
    if (FGeneration != Generation)
        return false;
    FServingSince.reset();
    return true;
}

bool TTlsHandshakes::TLoop::ServingOrHandedOver(TClock::time_point Now,
                                                const std::function<bool(std::size_t Generation)>& Start) {
    // Under the lock, so that the new runner starts driving the loop only once the held-up one can no longer.
    const std::lock_guard Lock(FRunnerLock);
    if (!FServingSince)
        return false;
    if (Now - *FServingSince >= std::chrono::milliseconds(HttpLimits::StalledThreadsWaitMs) &&
        Start(FGeneration + 1)) {
        ++FGeneration;
        FServingSince.reset();
    }
    return true;
}

void TTlsHandshakes::TLoop::WatchListenerWhileThereIsRoom(TClock::time_point Now) {
    const bool Room = FPending.size() < HttpLimits::MaxWaitingTlsConnections && Now >= FAcceptPausedUntil;
    if (Room == FWatchingListener)
        return;
    if (Room)
        FWatchingListener = FPoller.WatchExclusive(FListener.Handle(), &FListener);
    else {
        FPoller.Forget(FListener.Handle());
        FWatchingListener = false;
    }
}

// One connection per wake-up, so that the other runners take the next ones while this one works on it.
TTlsHandshakes::TLoop::TCompleted TTlsHandshakes::TLoop::AcceptOne() {
    int Error = 0;
    TTcpSocket Socket = FListener.Accept(Error);
    if (!Socket.IsOpen()) {
        // Out of descriptors or memory: the connection stays queued; waiting a little keeps the shortage from
        // turning into a busy loop.
        if (Error != EAGAIN && Error != EWOULDBLOCK)
            FAcceptPausedUntil = TClock::now() + std::chrono::milliseconds(HttpLimits::StopCheckIntervalMs);
        return std::nullopt;
    }
    TuneAcceptedSocket(Socket);
    FStage.FOnAccepted();
    try {
        return BeginHandshake(std::move(Socket));
    } catch (const std::exception& E) {
        HostLogException(&FStage, "Accepting SSL connection", E);
    }
    return std::nullopt;
}

TTlsHandshakes::TLoop::TCompleted TTlsHandshakes::TLoop::BeginHandshake(TTcpSocket Socket) {
    HostLog(&FStage, "Accepting SSL connection ...", lkInfo);
    const int Handle = Socket.Handle();
    FPending.push_back({std::move(Socket), std::make_unique<TSSLByteStream>(Handle),
                        TClock::now() + std::chrono::milliseconds(FStage.FTimeoutMs), std::nullopt, {}});
    const auto Pending = std::prev(FPending.end());
    Pending->Self = Pending;
    if (!InitSSL(*Pending->Session, FStage.FContext.get())) {
        Drop(Pending, Pending->Session->LastError(), Pending->Session->LastErrorText());
        return std::nullopt;
    }
    return AcceptSSL(Pending);
}

TTlsHandshakes::TLoop::TCompleted TTlsHandshakes::TLoop::AcceptSSL(TPendingList::iterator Pending) {
    using enum TSSLByteStream::THandshakeStep;
    try {
        switch (Pending->Session->AcceptStep()) {
        case Done: {
            if (Pending->Watched)
                FPoller.Forget(Pending->Socket.Handle());
            TAcceptedConnection Completed{std::move(Pending->Socket), std::move(Pending->Session)};
            FPending.erase(Pending);
            return Completed;
        }
        case WantRead:
            if (!WatchFor(*Pending, TSocketPoller::TInterest::Read))
                Drop(Pending, errno, std::strerror(errno));
            break;
        case WantWrite:
            if (!WatchFor(*Pending, TSocketPoller::TInterest::Write))
                Drop(Pending, errno, std::strerror(errno));
            break;
        case Failed:
            Drop(Pending, Pending->Session->LastError(), Pending->Session->LastErrorText());
            break;
        }
    } catch (const std::exception& E) {
        HostLogException(&FStage, "Accepting SSL connection", E);
        Remove(Pending);
    }
    return std::nullopt;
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
                               TAcceptedEvent OnAccepted, TServe Serve)
    : FContext(std::move(Context)), FTimeoutMs(TimeoutMs), FOnAccepted(std::move(OnAccepted)),
      FServe(std::move(Serve)) {
    // The runners take connections only when the listener has them, and never wait in accept.
    if (!SetSocketNonBlocking(Listener.Handle()))
        throw std::system_error(errno, std::generic_category(), "Listener without blocking");
    const std::size_t Count = TlsHandshakeThreadCount();
    for (std::size_t I = 0; I < Count; ++I)
        FLoops.push_back(std::make_unique<TLoop>(*this, Listener));
    try {
        for (const auto& Loop : FLoops)
            StartRunner(*Loop, 0);
    } catch (...) {
        StopRunners(); // the ones already started end before the members go
        throw;
    }
}

TTlsHandshakes::~TTlsHandshakes() { StopRunners(); }

void TTlsHandshakes::StopRunners() {
    FClosed = true;
    for (const auto& Loop : FLoops)
        Loop->Wake();
    ServerThreads().StopAndWait(this);
}

bool TTlsHandshakes::StartRunner(TLoop& Loop, std::size_t Generation) {
    return ServerThreads().Start(
        [this, &Loop, Generation](const std::stop_token& StopToken) { RunLoop(Loop, Generation, StopToken); }, this);
}

void TTlsHandshakes::RunLoop(TLoop& Loop, std::size_t Generation, const std::stop_token& StopToken) {
    try {
        Loop.Run(Generation, StopToken);
    } catch (const std::exception& E) {
        HostLogException(this, "TTlsHandshakes.Run", E);
    } catch (...) {
        HostLogCurrentException(this, "TTlsHandshakes.Run");
    }
}

void TTlsHandshakes::WatchForStalledRunners(const std::stop_token& StopToken) {
    std::unique_lock Lock(FWatchLock);
    while (!StopToken.stop_requested()) {
        // Asleep while no runner serves; while they do, a look every stall wait.
        if (!FWatchWake.wait(Lock, StopToken, [this] { return !FWatchIdle; }))
            return;
        FWatchWake.wait_for(Lock, StopToken, std::chrono::milliseconds(HttpLimits::StalledThreadsWaitMs),
                            [] { return false; });
        Lock.unlock();
        ServerThreads().ReapFinished(); // the held-up runners that have ended since
        bool Serving = ReplaceStalledRunners();
        if (!Serving) {
            // Idle first, then one more look: a runner that starts serving after it sees the watch idle wakes it.
            FWatchIdle = true;
            if (ReplaceStalledRunners())
                FWatchIdle = false;
        }
        Lock.lock();
    }
}

void TTlsHandshakes::WakeWatch() {
    if (!FWatchIdle)
        return;
    {
        const std::lock_guard Lock(FWatchLock);
        FWatchIdle = false;
    }
    FWatchWake.notify_all();
}

bool TTlsHandshakes::ReplaceStalledRunners() {
    bool Serving = false;
    const auto Now = TLoop::TClock::now();
    for (const auto& Loop : FLoops) {
        const auto StartNext = [this, &Loop](std::size_t Generation) { return StartRunner(*Loop, Generation); };
        try {
            if (Loop->ServingOrHandedOver(Now, StartNext))
                Serving = true;
        } catch (const std::exception& E) {
            // The system is short of threads: the held-up runner takes its handshakes up again when it is done.
            HostLogException(this, "TTlsHandshakes.StartRunner", E);
            Serving = true;
        }
    }
    return Serving;
}
