#pragma once

#include <memory>
#include <stop_token>

#include "webserver/HttpDaemon.h"
#include "webserver/U_InitSSL.h"

class TSSLByteStream;

// One accepted HTTPS connection: the TLS handshake, then the same exchange as plain HTTP over the session.
class TsslThread : public ThttpThread {
public:
    TsslThread(TTcpSocket ClientSocket, TPluginHost& Host, const THttpOptions& Options,
               std::shared_ptr<const TSSLContext> Context);

    void Execute(std::stop_token StopToken) override;

private:
    // The server handshake, bounded by the read time-out; logs why it failed.
    bool AcceptSSL(TSSLByteStream& Stream, const std::stop_token& StopToken);

    std::shared_ptr<const TSSLContext> FContext;
};

// The HTTPS listener. Its TLS material is loaded and its key decrypted once, when it is created; every
// connection it accepts shares that context. Without usable material it still listens, and every handshake
// fails (logged).
class TsslDaemon : public ThttpDaemon {
public:
    TsslDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
               const THttpOptions& Options = DefaultHttpOptions(), const TSSLFileSettings& Files = {});
    ~TsslDaemon() override;
    TsslDaemon(const TsslDaemon&) = delete;
    TsslDaemon& operator=(const TsslDaemon&) = delete;

    bool HasSSLContext() const { return FContext != nullptr; }

protected:
    std::unique_ptr<ThttpThread> CreateClientThread(TTcpSocket ClientSocket) override;

private:
    std::shared_ptr<const TSSLContext> FContext;
};
