/*
 * Builds the listener's TLS context once from the configured files. While the listener thread
 * runs, it hands accepted connections to a TTlsHandshakes stage, and it turns each completed
 * handshake into a TsslThread that runs the HTTP exchange over the session.
 */
#include "webserver/SslDaemon.h"

#include <exception>
#include <utility>

#include "logging/U_LogFile.h"
#include "webserver/TlsHandshakes.h"

namespace {

std::shared_ptr<const TSSLContext> MakeContext(const TSSLFileSettings& Files) {
    TSSLData Data;
    // A failed preparation yields a null context, which HasSSLContext reports.
    if (!PrepareSSLData(nullptr, Files, Data)) {
        return nullptr;
    }
    return TSSLContext::Create(nullptr, Data);
}

} // namespace

TsslThread::TsslThread(TTcpSocket ClientSocket, TPluginHost& Host, const THttpOptions& Options,
                       std::unique_ptr<TByteStream> Session)
    : ThttpThread(std::move(ClientSocket), Host, Options), FSession(std::move(Session)) {}

void TsslThread::Execute(std::stop_token StopToken) {
    try {
        if (FSession) {
            RunExchange(*FSession, std::move(StopToken));
            // Reached only when the exchange returns normally; after an exception no closing alert
            // is sent.
            FSession->Finish();
        }
    } catch (const std::exception& E) {
        HostLogException(this, "TsslThread.Execute", E);
    } catch (...) {
        HostLogCurrentException(this, "TsslThread.Execute");
    }
}

TsslDaemon::TsslDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
                       const THttpOptions& Options, const TSSLFileSettings& Files)
    : ThttpDaemon(Host, Settings, std::move(OnConnect), Options), FContext(MakeContext(Files)) {}

TsslDaemon::~TsslDaemon() {
    // Called while the object is still a TsslDaemon: once the base destructor runs, virtual calls
    // no longer reach this class's overrides.
    Stop();
}

void TsslDaemon::ServeListener(const std::stop_token& StopToken) {
    TTlsHandshakes Stage(
        ListenerSocket(), FContext, Options().ReadTimeoutMs, [this] { NotifyConnect(); },
        [this](TAcceptedConnection Connection, std::stop_token Token) {
            ServeConnection(std::move(Connection), std::move(Token));
        });
    // Blocks until a stop request; leaving the scope then destroys Stage, which stops its runners
    // and waits for them.
    Stage.WatchForStalledRunners(StopToken);
}

std::unique_ptr<ThttpThread> TsslDaemon::CreateClientThread(TAcceptedConnection Connection) {
    return std::make_unique<TsslThread>(std::move(Connection.Socket), Host(), Options(),
                                        std::move(Connection.Session));
}
