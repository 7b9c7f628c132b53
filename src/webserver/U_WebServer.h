#pragma once

// The local web server: listeners and connection threads, the HTTP wire form, request dispatch and the
// server checks. TLS listeners build on these in U_InitSSL and their own units.

#include "webserver/ByteStream.h"
#include "webserver/HttpDaemon.h"
#include "webserver/HttpDispatch.h"
#include "webserver/HttpExchange.h"
#include "webserver/HttpLimits.h"
#include "webserver/ServerChecks.h"
#include "webserver/ServerThreads.h"
#include "webserver/SslDaemon.h"

// At program start, once the host log is up: logs the address and OpenSSL reports (which are worked
// out now, before any listener exists) and fills the processor table.
void WebServerInitialize();
// At program end, after the host object is gone: stops and waits for any connection thread still
// running (logging how many) and refuses new ones.
void WebServerFinalize();
