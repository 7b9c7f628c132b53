#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "webserver/ConnectionSource.h"

class TSSLContext;

// The HTTPS listener's connections, handed out once their TLS handshake is complete. The handshakes run
// without blocking on a few threads of the stage's own, one per core: a connection takes a connection thread
// only for its exchange, so a peer slow to answer its handshake holds no thread, and the handshakes of many
// connections share the cores without switching between threads. Each handshake is bounded by a time-out;
// one that fails or runs out is logged and its connection closed. While as many connections as a bound allows
// wait for their handshake or for a connection thread, new ones wait in the listen queue.
class TTlsHandshakes : public TConnectionSource {
public:
    // Starts at once on Listener, which must be listening and outlive the stage. Without a context every
    // handshake fails (logged).
    TTlsHandshakes(TTcpSocket& Listener, std::shared_ptr<const TSSLContext> Context, int TimeoutMs,
                   TAcceptedEvent OnAccepted);
    // Ends the stage's threads; connections still in a handshake or waiting are closed.
    ~TTlsHandshakes() override;

    TAcceptedConnection Take(int& Error) override;
    void Close() override;

private:
    class TLoop;
    friend class TLoop;

    void Run(TLoop& Loop, const std::stop_token& StopToken);
    // From the handshake threads: a connection whose handshake is complete.
    void Hand(TAcceptedConnection Connection);
    bool HasRoomForMore() const;

    std::shared_ptr<const TSSLContext> FContext;
    int FTimeoutMs;
    TAcceptedEvent FOnAccepted;

    std::mutex FLock;
    std::condition_variable FHanded;
    std::deque<TAcceptedConnection> FReady;
    std::atomic<std::size_t> FReadyCount{0};
    bool FClosed = false;

    std::vector<std::unique_ptr<TLoop>> FLoops;
    std::vector<std::jthread> FThreads; // declared last: they end before anything they use goes
};
