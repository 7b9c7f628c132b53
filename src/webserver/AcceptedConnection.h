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

// Called on the accepting thread for every connection accepted, before anything is read from it.
using TAcceptedEvent = std::function<void()>;

// Sets what every accepted connection needs: small writes leave at once, and closing does not wait.
void TuneAcceptedSocket(TTcpSocket& Socket);
