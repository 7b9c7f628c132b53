#pragma once

// A host with the sample plugin loaded, "trusted.example" trusted and one HTTP listener on a free port of
// 127.0.0.1, for the web server tests.

#include <chrono>
#include <memory>

#include "host/U_PluginHost.h"
#include "settings/U_Settings.h"
#include "support/TempFolder.h"
#include "webserver/U_WebServer.h"

namespace HttpTest {

class TTestHttpServer {
public:
    explicit TTestHttpServer(const THttpOptions& Options) : FOptions(Options) {
        FFolder.Write("host.ini", "[Server]\r\nDomains=trusted.example\r\n[Server_HTTP]\r\nPort=0\r\n");
        FHost = std::make_unique<TPluginHost>(FFolder / "host.ini");
        if (!FHost->LoadPlugin())
            return;
        FListener = StartDaemon<ThttpDaemon>(*FHost, FHost->Settings().Server_RPC(),
                                             [this] { FHost->UpdateLastConnect(); }, FOptions);
        FPort = FListener->WaitForBind(std::chrono::seconds(5));
    }
    ~TTestHttpServer() { Stop(); }
    TTestHttpServer(const TTestHttpServer&) = delete;
    TTestHttpServer& operator=(const TTestHttpServer&) = delete;

    // 0 when the plugin could not be loaded or the port not bound.
    int Port() const { return FPort; }
    TPluginHost& Host() { return *FHost; }
    // Stops the listener (and every connection it serves), then unloads the plugin.
    void Stop() {
        if (FListener)
            FListener->Stop();
        FHost->UnloadPlugin();
    }

private:
    THttpOptions FOptions;
    TTempFolder FFolder;
    std::unique_ptr<TPluginHost> FHost;
    std::unique_ptr<ThttpDaemon> FListener;
    int FPort = 0;
};

} // namespace HttpTest
