#include "webserver/AcceptedConnection.h"

void TuneAcceptedSocket(TTcpSocket& Socket) {
    Socket.SetNoDelay(true);
    // The connection inherits the listener's linger. Closed with it, the system delivers the reply just the
    // same, but close waits until the peer acknowledges the end of the connection, holding the closing thread
    // from the next connection for as long as the peer takes.
    Socket.SetLinger(false, 0);
}
