/*
 * Runs a localhost HTTP listener whose own threads both accept and serve connections. Start
 * launches a jthread that binds, publishes the outcome for WaitForBind, then loops in
 * ServeConnections. Each thread takes connections through AcceptNext, which may start a spare
 * thread or a watcher through FThreads, and serves each connection itself with a ThttpThread that
 * reads one request, dispatches it to the host and replies. Stop triggers the listener thread's
 * stop callback, which sets FStopping and shuts the socket down to wake accepting threads, then
 * waits for the started threads and joins.
 */
#include "webserver/HttpDaemon.h"

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"
#include "webserver/HttpDispatch.h"
#include "webserver/ServerThreads.h"
#include "webserver/SocketByteStream.h"

// Options is kept by reference, so it must outlive the object.
ThttpThread::ThttpThread(TTcpSocket ClientSocket, TPluginHost& Host, const THttpOptions& Options)
    : FSock(std::move(ClientSocket)), FHost(Host), FOptions(Options) {}

void ThttpThread::Execute(std::stop_token StopToken) {
    try {
        TSocketByteStream stream(FSock);
        RunExchange(stream, std::move(StopToken));
    } catch (const std::exception& E) {
        HostLogException(this, "ThttpThread.Execute", E);
    } catch (...) {
        HostLogCurrentException(this, "ThttpThread.Execute");
    }
}

void ThttpThread::RunExchange(TByteStream& Stream, std::stop_token StopToken) {
    THttpExchange exchange(Stream, FOptions, std::move(StopToken), this);
    // A failed read gets no reply unless it broke a limit, in which case LimitStatus is nonzero
    // and that status is sent.
    if (!exchange.ReadRequest()) {
        if (exchange.LimitStatus() != 0)
            exchange.SendLimitReply();
        return;
    }
    // The status ProcessRequest returns becomes the reply's status.
    const std::int32_t status = ProcessRequest(FHost, exchange);
    exchange.SendReply(status);
    HostLog(this, "Reply: SendReply done.", lkDebug);
}

ThttpDaemon::ThttpDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
                         const THttpOptions& Options)
    : FHost(Host), FSettings(Settings), FOptions(Options), FOnConnect(std::move(OnConnect)) {}

ThttpDaemon::~ThttpDaemon() { Stop(); }

void ThttpDaemon::Start() {
    // A running listener makes Start do nothing. After Stop has joined the thread, Start may run
    // again and resets FStopping and the thread counts.
    if (FThread.joinable())
        return;
    // Read here, on the creating thread: the settings may change while the listener runs.
    FPort = FSettings.Port();
    FStopping = false;
    FThreads.Reset();
    // Started last, after FPort and the counters are set, because Execute reads them on the new
    // thread.
    FThread = std::jthread([this](const std::stop_token& StopToken) { Execute(StopToken); });
}

void ThttpDaemon::Stop() {
    // Cleared first so no connection accepted from now on calls a handler; SetOnConnect also waits
    // for a handler that is already running.
    SetOnConnect(nullptr);
    if (FThread.joinable()) {
        // Fires the stop callback in ServeListener, then ends the threads this listener started
        // through ServerThreads before joining its own thread.
        FThread.request_stop();
        ServerThreads().StopAndWait(this);
        FThread.join();
    }
    // Also reached when the listener never started or never bound.
    FSock.CloseSocket();
}

void ThttpDaemon::SetOnConnect(TConnectEvent OnConnect) {
    const std::lock_guard lock(FConnectLock);
    FOnConnect = std::move(OnConnect);
}

void ThttpDaemon::NotifyConnect() {
    // The lock is held while the handler runs; this is what lets SetOnConnect promise that an old
    // handler has finished.
    const std::lock_guard lock(FConnectLock);
    if (FOnConnect)
        FOnConnect();
}

int ThttpDaemon::BoundPort() const {
    const std::lock_guard lock(FBindLock);
    return FBoundPort;
}

int ThttpDaemon::WaitForBind(std::chrono::milliseconds Timeout) const {
    std::unique_lock lock(FBindLock);
    // Gives 0 when the time-out passes before the bind attempt, and also after a failed attempt.
    FBindDone.wait_for(lock, Timeout, [this] { return FBindTried; });
    return FBoundPort;
}

void ThttpDaemon::SetBindOutcome(int Port) {
    {
        const std::lock_guard lock(FBindLock);
        FBindTried = true;
        FBoundPort = Port;
    }
    FBindDone.notify_all();
}

bool ThttpDaemon::BindAndListen() {
    // The chain stops at the first step that fails.
    const bool listening = FSock.CreateSocket() && FSock.SetLinger(true, HttpLimits::LingerMs) &&
                           FSock.SetReuseAddress(true) && FSock.Bind("localhost", std::to_string(FPort)) &&
                           FSock.SetAcceptTimeout(HttpLimits::AcceptWaitMs) &&
                           FSock.SetDeferAccept(FOptions.ReadTimeoutMs) && FSock.Listen();
    // Published on failure too, so WaitForBind returns as soon as the attempt is over. LocalPort
    // reports the port actually bound.
    SetBindOutcome(listening ? FSock.LocalPort() : 0);
    return listening;
}

void ThttpDaemon::Execute(const std::stop_token& StopToken) {
    try {
        // A port that cannot be bound leaves a listener that waits without accepting anything.
        if (!BindAndListen()) {
            // Keeps the thread alive until a stop request, so Stop joins it the same way as a
            // listener that is serving.
            WaitForStop(StopToken);
            return;
        }
        ServeListener(StopToken);
    } catch (const std::exception& E) {
        HostLogException(this, "ThttpDaemon.Execute", E);
    } catch (...) {
        HostLogCurrentException(this, "ThttpDaemon.Execute");
    }
}

void ThttpDaemon::ServeListener(const std::stop_token& StopToken) {
    // Wakes every thread of this listener that waits for a connection; the stop requests of the
    // threads end the connections being served.
    const std::stop_callback wake(StopToken, [this] {
        FStopping = true;
        FSock.Shutdown();
    });
    ServeConnections(StopToken, false);
}

void ThttpDaemon::WaitForStop(const std::stop_token& StopToken) {
    std::unique_lock lock(FIdleLock);
    // The predicate is always false: the wait returns only when StopToken is triggered, through
    // condition_variable_any's stop_token overload.
    FIdle.wait(lock, StopToken, [] { return false; });
}

void ThttpDaemon::ServeConnections(const std::stop_token& StopToken, bool Spare) {
    // FStopping is set by the listener's stop callback, so the loop ends on every thread of this
    // listener, whatever stop token that thread was given.
    while (!StopToken.stop_requested() && !FStopping) {
        int error = 0;
        TAcceptedConnection client = AcceptNext(error);
        if (client.Socket.IsOpen()) {
            // Marks this thread as busy while it serves, so FThreads knows no longer to count it
            // as waiting.
            const TListenerThreads::TServing serving(FThreads);
            ServeConnection(std::move(client), StopToken);
        } else if (error == EAGAIN || error == EWOULDBLOCK) {
            // A spare thread whose accept wait ran out leaves if another thread is also waiting,
            // so idle spares shrink back. The listener's own thread passes false and never leaves
            // here.
            if (Spare && FThreads.OthersWaiting())
                return;
            // An idle accept wait is used to reap server threads that have finished.
            ServerThreads().ReapFinished();
        } else if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // The connection stays queued; waiting a little keeps a shortage from turning into a busy loop.
            std::unique_lock lock(FIdleLock);
            FIdle.wait_for(lock, StopToken, std::chrono::milliseconds(HttpLimits::StopCheckIntervalMs),
                           [] { return false; });
        }
    }
}

TAcceptedConnection ThttpDaemon::AcceptNext(int& Error) {
    // BeginWait and EndWait bracket the accept so that FThreads counts the threads waiting.
    // EndWait, told whether a connection came and whether the listener is stopping, returns the
    // growth to start.
    FThreads.BeginWait();
    TAcceptedConnection client{FSock.Accept(Error), nullptr};
    Grow(FThreads.EndWait(client.Socket.IsOpen(), FStopping));
    if (client.Socket.IsOpen()) {
        // Tuned before anything is read; NotifyConnect runs the handler on this accepting thread.
        TuneAcceptedSocket(client.Socket);
        NotifyConnect();
    }
    return client;
}

void ThttpDaemon::Grow(TListenerThreads::TGrowth Growth) {
    using enum TListenerThreads::TGrowth;
    if (Growth == None)
        return;
    bool started = false;
    try {
        if (Growth == Spare)
            started =
                ServerThreads().Start([this](const std::stop_token& StopToken) { ServeAsSpare(StopToken); }, this);
        else
            started = ServerThreads().Start(
                [this](const std::stop_token& StopToken) { WatchForStalledThreads(StopToken); }, this);
    } catch (const std::exception& E) {
        // The system is short of threads: the running ones go on accepting.
        HostLogException(this, "ThttpDaemon.StartSpareThread", E);
    }
    // Reached when Start returned false or threw, so FThreads stops counting a thread that never
    // ran.
    if (!started)
        FThreads.NotStarted(Growth);
}

void ThttpDaemon::ServeAsSpare(const std::stop_token& StopToken) {
    // Uncounted however the loop ends.
    struct TUncount {
        // The destructor runs whether ServeConnections returns or throws.
        TListenerThreads& Threads;
        ~TUncount() { Threads.SpareEnded(); }
    } const uncount{FThreads};
    ServeConnections(StopToken, true);
}

void ThttpDaemon::WatchForStalledThreads(const std::stop_token& StopToken) {
    const std::size_t missing = FThreads.WatchForMissing(StopToken, FStopping);
    // With nothing missing, the watcher just ends.
    if (missing == 0)
        return;
    // For example, with missing = 3 the loop starts two spares (started = 1 and 2), and this
    // thread serves as the third.
    for (std::size_t started = 1; started < missing; ++started)
        Grow(TListenerThreads::TGrowth::Spare);
    ServeAsSpare(StopToken);
}

void ThttpDaemon::ServeConnection(TAcceptedConnection Connection, std::stop_token StopToken) {
    try {
        const std::unique_ptr<ThttpThread> connection = CreateClientThread(std::move(Connection));
        connection->Execute(std::move(StopToken));
    } catch (const std::exception& E) {
        // One connection that fails must not end the thread that serves the listener.
        HostLogException(this, "ThttpDaemon.ServeConnection", E);
    } catch (...) {
        HostLogCurrentException(this, "ThttpDaemon.ServeConnection");
    }
}

// Only the socket is passed to the connection object; derived listeners may override this to build
// their own.
std::unique_ptr<ThttpThread> ThttpDaemon::CreateClientThread(TAcceptedConnection Connection) {
    return std::make_unique<ThttpThread>(std::move(Connection.Socket), FHost, FOptions);
}
