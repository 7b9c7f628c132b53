#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "webserver/AcceptedConnection.h"

class TSSLContext;

// The threads a TLS handshake stage runs its handshakes on: one per core, as handshakes are work for the cores;
// more would only switch between them.
std::size_t TlsHandshakeThreadCount();

// Serves the HTTPS listener's connections. A few runner threads, one per core, each drive the TLS handshakes of
// many connections without blocking and run the exchange of a connection whose handshake is complete themselves:
// no hand-over to another thread, and a peer slow to answer its handshake holds no thread. An exchange held up
// for longer than a stall wait (a plugin waiting for the user, a silent peer) leaves its handshakes to a new
// runner; the held-up thread ends with its exchange. Each handshake is bounded by a time-out; one that fails or
// runs out is logged and its connection closed. While as many connections as a bound allows are in their
// handshake on a runner, new ones wait in the listen queue.
class TTlsHandshakes {
public:
    // Runs a connection whose handshake is complete on the calling thread; it should end soon after StopToken.
    using TServe = std::function<void(TAcceptedConnection, std::stop_token)>;

    // Starts the runners on Listener, which must be listening and outlive the stage. Without a context every
    // handshake fails (logged).
    TTlsHandshakes(TTcpSocket& Listener, std::shared_ptr<const TSSLContext> Context, int TimeoutMs,
                   TAcceptedEvent OnAccepted, TServe Serve);
    // Stops every thread of the stage and waits for them: exchanges still running are asked to end.
    ~TTlsHandshakes();
    TTlsHandshakes(const TTlsHandshakes&) = delete;
    TTlsHandshakes& operator=(const TTlsHandshakes&) = delete;

    // Runs on the calling thread until StopToken: replaces the runners held up in an exchange.
    void WatchForStalledRunners(const std::stop_token& StopToken);

private:
    class TLoop;
    friend class TLoop;

    bool StartRunner(TLoop& Loop, std::size_t Generation);
    void StopRunners();
    void RunLoop(TLoop& Loop, std::size_t Generation, const std::stop_token& StopToken);
    // From a runner about to serve: makes sure the watch is awake.
    void WakeWatch();
    // The watch's pass: replaces the runners held up; false when none is serving.
    bool ReplaceStalledRunners();

    std::shared_ptr<const TSSLContext> FContext;
    int FTimeoutMs;
    TAcceptedEvent FOnAccepted;
    TServe FServe;
    std::atomic<bool> FClosed{false};

    std::mutex FWatchLock;
    std::condition_variable_any FWatchWake;
    std::atomic<bool> FWatchIdle{true};

    std::vector<std::unique_ptr<TLoop>> FLoops;
};
