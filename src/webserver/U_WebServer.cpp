/*
 * Logs the address and OpenSSL reports at start and cleans up connection threads at end.
 */
#include "webserver/U_WebServer.h"

#include "logging/U_LogFile.h"

void WebServerInitialize() {
    HostLog(nullptr, AddressStatusText(), lkInfo);
    HostLog(nullptr, OpenSSLStatusText(), lkInfo);
    DefaultHttpOptions();
    Processors();
}

void WebServerFinalize() { ServerThreads().Cleanup(); }
