#include "webserver/HttpDaemon.h"

#include <exception>
#include <string>
#include <utility>

#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"
#include "webserver/HttpDispatch.h"
#include "webserver/ServerThreads.h"
#include "webserver/SocketByteStream.h"

ThttpThread::ThttpThread(int ClientSocket, TPluginHost& Host, const THttpOptions& Options)
    : FSock(ClientSocket), FHost(Host), FOptions(Options) {
    FSock.SetNoDelay(true);
}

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
    if (!exchange.ReadRequest()) {
        if (exchange.LimitStatus() != 0)
            exchange.SendLimitReply();
        return;
    }
    const std::int32_t status = ProcessRequest(FHost, exchange);
    exchange.SendReply(status);
    HostLog(this, "Reply: SendReply done.", lkDebug);
}

ThttpDaemon::ThttpDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
                         const THttpOptions& Options)
    : FHost(Host), FSettings(Settings), FOptions(Options), FOnConnect(std::move(OnConnect)) {}

ThttpDaemon::~ThttpDaemon() { Stop(); }

void ThttpDaemon::Start() {
    if (FThread.joinable())
        return;
    // Read here, on the creating thread: the settings may change while the listener runs.
    FPort = FSettings.Port();
    FThread = std::jthread([this](const std::stop_token& StopToken) { Execute(StopToken); });
}

void ThttpDaemon::Stop() {
    SetOnConnect(nullptr);
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
    ServerThreads().StopAndWait(this);
    FSock.CloseSocket();
}

void ThttpDaemon::SetOnConnect(TConnectEvent OnConnect) {
    const std::lock_guard lock(FConnectLock);
    FOnConnect = std::move(OnConnect);
}

void ThttpDaemon::NotifyConnect() {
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
    const bool listening = FSock.CreateSocket() && FSock.SetLinger(true, HttpLimits::LingerMs) &&
                           FSock.SetReuseAddress(true) && FSock.Bind("localhost", std::to_string(FPort)) &&
                           FSock.Listen();
    SetBindOutcome(listening ? FSock.LocalPort() : 0);
    return listening;
}

void ThttpDaemon::Execute(const std::stop_token& StopToken) {
    try {
        // A port that cannot be bound leaves a listener that waits without accepting anything.
        const bool listening = BindAndListen();
        // Wakes the wait for a connection as soon as a stop is asked for.
        const std::stop_callback wake(StopToken, [this] { FSock.Shutdown(); });
        while (!StopToken.stop_requested()) {
            if (!listening) {
                std::unique_lock lock(FIdleLock);
                FIdle.wait_for(lock, StopToken, std::chrono::milliseconds(HttpLimits::AcceptWaitMs), [] { return false; });
                continue;
            }
            ServerThreads().ReapFinished();
            if (FSock.CanRead(HttpLimits::AcceptWaitMs) && !StopToken.stop_requested())
                AcceptOne();
        }
    } catch (const std::exception& E) {
        HostLogException(this, "ThttpDaemon.Execute", E);
    } catch (...) {
        HostLogCurrentException(this, "ThttpDaemon.Execute");
    }
}

void ThttpDaemon::AcceptOne() {
    const int client = FSock.Accept();
    if (client == TTcpSocket::InvalidHandle)
        return;
    try {
        // Counted before the connection runs, so that its time is recorded before any reply can arrive.
        NotifyConnect();
    } catch (...) {
        TTcpSocket orphan(client);
        throw;
    }
    HandOver(client);
}

void ThttpDaemon::HandOver(int ClientSocket) {
    try {
        // From here on the connection object owns the descriptor and closes it whatever happens.
        if (!ServerThreads().Start(CreateClientThread(ClientSocket), this))
            HostLog(this,
                    "Connection closed at once: " + std::to_string(HttpLimits::MaxConnectionThreads) +
                        " connection threads are running",
                    lkWarning);
    } catch (const std::exception& E) {
        // One connection that cannot get a thread (the system is short of them) must not end the listener.
        HostLogException(this, "ThttpDaemon.CreateClientThread", E);
    }
}

std::unique_ptr<ThttpThread> ThttpDaemon::CreateClientThread(int ClientSocket) {
    auto connection = std::make_unique<ThttpThread>(ClientSocket, FHost, FOptions);
    return connection;
}
