#pragma once

#include <memory>
#include <stop_token>

#include "webserver/HttpDaemon.h"
#include "webserver/U_InitSSL.h"

// One HTTPS connection, its TLS handshake complete: the same exchange as plain HTTP over the session.
class TsslThread : public ThttpThread {
public:
    TsslThread(TTcpSocket ClientSocket, TPluginHost& Host, const THttpOptions& Options,
               std::unique_ptr<TByteStream> Session);

    void Execute(std::stop_token StopToken) override;

private:
    std::unique_ptr<TByteStream> FSession;
};

// The HTTPS listener. Its TLS material is loaded and its key decrypted once, when it is created; every
// connection it accepts shares that context. Its connections are served by a TTlsHandshakes stage, its
// own thread watching for runners held up in an exchange. Without usable material it still listens, and
// every handshake fails (logged).
class TsslDaemon : public ThttpDaemon {
public:
    TsslDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
               const THttpOptions& Options = DefaultHttpOptions(), const TSSLFileSettings& Files = {});
    ~TsslDaemon() override;
    TsslDaemon(const TsslDaemon&) = delete;
    TsslDaemon& operator=(const TsslDaemon&) = delete;

    bool HasSSLContext() const { return FContext != nullptr; }

protected:
    void ServeListener(const std::stop_token& StopToken) override;
    std::unique_ptr<ThttpThread> CreateClientThread(TAcceptedConnection Connection) override;

private:
    std::shared_ptr<const TSSLContext> FContext;
};
