#include "webserver/SslDaemon.h"

#include <exception>
#include <string>
#include <utility>

#include "logging/U_LogFile.h"
#include "webserver/SSLByteStream.h"

namespace {

std::shared_ptr<const TSSLContext> MakeContext(const TSSLFileSettings& Files) {
    TSSLData Data;
    if (!PrepareSSLData(nullptr, Files, Data)) {
        return nullptr;
    }
    return TSSLContext::Create(nullptr, Data);
}

} // namespace

TsslThread::TsslThread(TTcpSocket ClientSocket, TPluginHost& Host, const THttpOptions& Options,
                       std::shared_ptr<const TSSLContext> Context)
    : ThttpThread(std::move(ClientSocket), Host, Options), FContext(std::move(Context)) {}

void TsslThread::Execute(std::stop_token StopToken) {
    try {
        TSSLByteStream Stream(Sock().Handle());
        if (AcceptSSL(Stream, StopToken)) {
            RunExchange(Stream, StopToken);
            Stream.Shutdown();
        }
    } catch (const std::exception& E) {
        HostLogException(this, "TsslThread.Execute", E);
    } catch (...) {
        HostLogCurrentException(this, "TsslThread.Execute");
    }
}

bool TsslThread::AcceptSSL(TSSLByteStream& Stream, const std::stop_token& StopToken) {
    HostLog(this, "Accepting SSL connection ...", lkInfo);
    bool Accepted = false;
    try {
        Accepted = InitSSL(Stream, FContext.get()) && Stream.Accept(Options().ReadTimeoutMs, StopToken);
    } catch (const std::exception& E) {
        HostLogException(this, "Accepting SSL connection", E);
        return false;
    }
    if (!Accepted) {
        HostLog(this, "Error while accepting SSL connection (" + std::to_string(Stream.LastError()) + ")", lkError,
                Stream.LastErrorText());
    }
    return Accepted;
}

TsslDaemon::TsslDaemon(TPluginHost& Host, const TDaemonSettings& Settings, TConnectEvent OnConnect,
                       const THttpOptions& Options, const TSSLFileSettings& Files)
    : ThttpDaemon(Host, Settings, std::move(OnConnect), Options), FContext(MakeContext(Files)) {}

TsslDaemon::~TsslDaemon() {
    Stop();
}

std::unique_ptr<ThttpThread> TsslDaemon::CreateClientThread(TTcpSocket ClientSocket) {
    return std::make_unique<TsslThread>(std::move(ClientSocket), Host(), Options(), FContext);
}
