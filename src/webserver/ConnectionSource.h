#pragma once

#include <functional>
#include <memory>

#include "platform/TcpSocket.h"
#include "webserver/ByteStream.h"

// A connection taken from a listener, ready for its exchange.
struct TAcceptedConnection {
    TTcpSocket Socket;
    // The session established over Socket before the exchange (TLS); none for plain HTTP.
    std::unique_ptr<TByteStream> Session;
};

// Where a listener's connection threads take their connections from.
class TConnectionSource {
public:
    TConnectionSource() = default;
    virtual ~TConnectionSource() = default;
    TConnectionSource(const TConnectionSource&) = delete;
    TConnectionSource& operator=(const TConnectionSource&) = delete;

    // The next connection, waiting at most HttpLimits::AcceptWaitMs; when there is none, a closed socket with
    // Error set (EAGAIN when the wait ran out, EINVAL once the source is closed, or why accepting failed).
    // Any number of threads may wait at once.
    virtual TAcceptedConnection Take(int& Error) = 0;
    // Wakes every thread waiting in Take; later calls fail at once. Safe from any thread.
    virtual void Close() = 0;
};

// Called on the accepting thread for every connection accepted, before anything is read from it.
using TAcceptedEvent = std::function<void()>;

// Sets what every accepted connection needs: small writes leave at once, and closing does not wait.
void TuneAcceptedSocket(TTcpSocket& Socket);

// Connections straight from a listening socket, which must outlive the source.
class TListeningSocketSource : public TConnectionSource {
public:
    TListeningSocketSource(TTcpSocket& Listener, TAcceptedEvent OnAccepted);

    TAcceptedConnection Take(int& Error) override;
    void Close() override;

private:
    TTcpSocket& FListener;
    TAcceptedEvent FOnAccepted;
};
