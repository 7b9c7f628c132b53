#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/TcpSocket.h"
#include "webserver/ByteStream.h"
#include "webserver/HttpExchange.h"

class TPluginHost;
class TDaemonSettings;

// One accepted connection: one request read, dispatched and answered. Runs on a thread of its own that
// the server's thread list owns; the object (socket, buffers) is released only after Execute has ended.
class ThttpThread {
public:
    ThttpThread(int ClientSocket, TPluginHost& Host, const THttpOptions& Options);
    virtual ~ThttpThread() = default;
    ThttpThread(const ThttpThread&) = delete;
    ThttpThread& operator=(const ThttpThread&) = delete;

    // The connection's run. Catches and logs what it raises; a stop request ends reading early.
    virtual void Execute(std::stop_token StopToken);

protected:
    // The exchange itself over Stream: read the request, dispatch it, send the reply; an over-limit
    // request gets its status, any other failed read no reply at all.
    void RunExchange(TByteStream& Stream, std::stop_token StopToken);

    TTcpSocket& Sock() { return FSock; }
    TPluginHost& Host() const { return FHost; }
    const THttpOptions& Options() const { return FOptions; }

private:
    TTcpSocket FSock;
    TPluginHost& FHost;
    const THttpOptions& FOptions;
};

// A listener on "localhost": a thread that accepts connections and gives each its own connection thread.
// The host, the settings and the options must outlive it. Stop (and so the destructor) returns only
// after the listener thread and every connection thread it started have ended; a derived listener
// must call Stop in its own destructor, before its own members go.
class ThttpDaemon {
public:
    using TConnectEvent = std::function<void()>;

    ThttpDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
                const THttpOptions& Options = DefaultHttpOptions());
    virtual ~ThttpDaemon();
    ThttpDaemon(const ThttpDaemon&) = delete;
    ThttpDaemon& operator=(const ThttpDaemon&) = delete;

    // Starts the listener thread; the port is the settings' port at this moment.
    void Start();
    // Clears OnConnect, ends the listener thread and then the connection threads it started. Idempotent.
    void Stop();
    // The handler for accepted connections; once this returns, an old handler is no longer running.
    void SetOnConnect(TConnectEvent OnConnect);

    // The port the listener is bound to; 0 before binding and when binding failed.
    int BoundPort() const;
    // Waits until the listener thread has tried to bind, at most Timeout; then BoundPort.
    int WaitForBind(std::chrono::milliseconds Timeout) const;

    const TDaemonSettings& Settings() const { return FSettings; }

protected:
    // The connection object for an accepted descriptor, which it owns from the call on; the caller runs it
    // on a new thread.
    virtual std::unique_ptr<ThttpThread> CreateClientThread(int ClientSocket);

    TPluginHost& Host() const { return FHost; }
    const THttpOptions& Options() const { return FOptions; }

private:
    void Execute(const std::stop_token& StopToken);
    bool BindAndListen();
    void AcceptOne();
    void HandOver(int ClientSocket);
    void NotifyConnect();
    void SetBindOutcome(int Port);

    TPluginHost& FHost;
    const TDaemonSettings& FSettings;
    const THttpOptions& FOptions;
    int FPort = 0;
    TTcpSocket FSock;

    std::mutex FIdleLock;
    std::condition_variable_any FIdle;

    std::mutex FConnectLock;
    TConnectEvent FOnConnect;

    mutable std::mutex FBindLock;
    mutable std::condition_variable FBindDone;
    bool FBindTried = false;
    int FBoundPort = 0;

    std::jthread FThread;
};

// Creates a listener of type TDaemon and starts it once it is completely constructed.
template <class TDaemon, class... TArgs>
std::unique_ptr<TDaemon> StartDaemon(TArgs&&... Args) {
    auto daemon = std::make_unique<TDaemon>(std::forward<TArgs>(Args)...);
    daemon->Start();
    return daemon;
}
