#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/TcpSocket.h"
#include "webserver/ByteStream.h"
#include "webserver/AcceptedConnection.h"
#include "webserver/HttpExchange.h"
#include "webserver/ListenerThreads.h"

class TPluginHost;
class TDaemonSettings;

// One accepted connection: one request read, dispatched and answered. Runs on the listener's connection
// thread that accepted it; the object (socket, buffers) is released only after Execute has ended.
class ThttpThread {
public:
    ThttpThread(TTcpSocket ClientSocket, TPluginHost& Host, const THttpOptions& Options);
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

// A listener on "localhost". Its connection threads each accept a connection and serve it themselves, so
// a connection costs no thread start and no hand-over between threads. The listener's own thread is the
// first of them; when the last waiting one takes a connection, more start as TListenerThreads decides (up
// to the server's thread limit; meanwhile connections wait in the listen queue), and one left without work
// for a whole accept wait ends. The host, the settings and the options must outlive the listener. Stop (and
// so the destructor) returns only after every thread of the listener has ended; a derived listener must call
// Stop in its own destructor, before its own members go.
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
    // Serves the connections of the listening socket on the listener's thread until StopToken; returns only once
    // every thread it started has ended.
    virtual void ServeListener(const std::stop_token& StopToken);
    // The connection object for an accepted connection; the caller runs it at once, on its thread.
    virtual std::unique_ptr<ThttpThread> CreateClientThread(TAcceptedConnection Connection);
    // Runs the connection on the calling thread; logs what it raises.
    void ServeConnection(TAcceptedConnection Connection, std::stop_token StopToken);
    // For every connection accepted, on the accepting thread.
    void NotifyConnect();
    TTcpSocket& ListenerSocket() { return FSock; }

    TPluginHost& Host() const { return FHost; }
    const THttpOptions& Options() const { return FOptions; }

private:
    void Execute(const std::stop_token& StopToken);
    bool BindAndListen();
    void WaitForStop(const std::stop_token& StopToken);
    // A connection thread's loop. A spare one returns when an accept wait passes without a connection
    // while another thread waits too: one always waits, however long the others serve.
    void ServeConnections(const std::stop_token& StopToken, bool Spare);
    // The next connection, or a closed socket with Error set; provides for the next one when no other waits.
    TAcceptedConnection AcceptNext(int& Error);
    void Grow(TListenerThreads::TGrowth Growth);
    void ServeAsSpare(const std::stop_token& StopToken);
    // Runs while every thread is busy; starts the threads that connections held up call for, this one of them.
    void WatchForStalledThreads(const std::stop_token& StopToken);
    void SetBindOutcome(int Port);

    TPluginHost& FHost;
    const TDaemonSettings& FSettings;
    const THttpOptions& FOptions;
    int FPort = 0;
    TTcpSocket FSock;
    std::atomic<bool> FStopping{false};

    TListenerThreads FThreads;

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
