// The host's listeners: start, stop, state and the status report.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "browser/U_LocalStorage.h"
#include "host/U_PluginHost.h"
#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"
#include "webserver/HttpDaemon.h"
#include "webserver/HttpDispatch.h"
#include "webserver/SslDaemon.h"
#include "webserver/ServerChecks.h"

namespace {

constexpr char LineBreak[] = "\r\n";
// The application's title, shown at the head of the status page.
constexpr char ProgramTitle[] = "Orvane Plugin Host";

std::string ProgramPart() {
    const std::string Program = ExeFullName();
    return "Путь к хост-приложению: " + Program + LineBreak + "Версия хост-приложения: " + GetFileVersion(Program);
}

std::string LogPart() {
    THostLoger* Loger = HostLoger();
    if (Loger != nullptr && Loger->Active()) {
        return "Файл журнала: " + Loger->FileName();
    }
    return "Журнал не ведется!";
}

// The characters that would change the meaning of a page; line breaks stay as they are.
std::string HtmlEscape(std::string_view Text) {
    std::string Escaped;
    Escaped.reserve(Text.size());
    for (const char C : Text) {
        // Each of the five characters becomes its entity. '&' is replaced by itself, so text that
        // already holds "&lt;" comes out as "&amp;lt;".
        switch (C) {
        case '<':
            Escaped += "&lt;";
            break;
        case '>':
            Escaped += "&gt;";
            break;
        case '&':
            Escaped += "&amp;";
            break;
        case '"':
            Escaped += "&quot;";
            break;
        case '\'':
            Escaped += "&#39;";
            break;
        default:
            Escaped += C;
        }
    }
    return Escaped;
}

} // namespace

bool TPluginHost::IsStarted() const {
    return FServersStarted.load(std::memory_order_acquire);
}

bool TPluginHost::StartServers() {
    // A second call while running does nothing and returns false. HTTPS is started before HTTP.
    if (IsStarted()) {
        return false;
    }
    HostLog(this, "Starting HTTP/HTTPS server...", lkInfo);
    try {
        Settings().LogSettings();
        // The configured ports are written to local storage before either listener is started.
        PublishPorts();
        const auto OnConnect = [this] { UpdateLastConnect(); };
        HostLog(this, "Starting HTTPS server...", lkInfo);
        HttpsServer = StartDaemon<TsslDaemon>(*this, Settings().Server_SSL(), OnConnect, DefaultHttpOptions(),
                                              ReadSSLFileSettings(Settings().IniFileName()));
        HostLog(this, "Starting HTTP server...", lkInfo);
        HttpServer = StartDaemon<ThttpDaemon>(*this, Settings().Server_RPC(), OnConnect);
        // Started is published only when both listener pointers are set. The release store pairs
        // with the acquire load in IsStarted, so a thread reading true also sees the writes made
        // before it.
        FServersStarted.store(HttpServer && HttpsServer, std::memory_order_release);
        if (IsStarted()) {
            HostLog(this, "HTTP/HTTPS server started!", lkInfo);
        }
        return IsStarted();
    } catch (const std::exception& E) {
        HostLogException(this, "Starting HTTP/HTTPS server", E);
    } catch (...) {
        HostLogCurrentException(this, "Starting HTTP/HTTPS server");
    }
    // Half a start is no start: the listener that did come up goes again.
    StopListener(HttpServer);
    StopListener(HttpsServer);
    return false;
}

void TPluginHost::PublishPorts() {
    if (LocalStorageExists(true)) {
        WriteDomainPorts(Settings().Server().Domains(), {Settings().Server_RPC().Port(), Settings().Server_SSL().Port()});
    }
}

void TPluginHost::StopServers() {
    if (!IsStarted()) {
        return;
    }
    HostLog(this, "Stopping HTTP/HTTPS server...", lkInfo);
    // The flag drops before the listeners are freed, so IsStarted reads false while they shut
    // down.
    FServersStarted.store(false, std::memory_order_release);
    HostLog(this, "Stopping HTTPS server...", lkInfo);
    StopListener(HttpsServer);
    HostLog(this, "Stopping HTTP server...", lkInfo);
    StopListener(HttpServer);
    HostLog(this, "HTTP/HTTPS server stopped!", lkInfo);
}

void TPluginHost::StopListener(std::unique_ptr<ThttpDaemon>& Listener) {
    // Moving the pointer out first leaves the field null before Stop runs, so the field is cleared
    // even if Stop throws. The local pointer frees the listener on return.
    std::unique_ptr<ThttpDaemon> Stopping = std::move(Listener);
    if (!Stopping) {
        return;
    }
    try {
        Stopping->Stop();
    } catch (const std::exception& E) {
        HostLogException(this, "Stopping HTTP/HTTPS server", E);
    } catch (...) {
        HostLogCurrentException(this, "Stopping HTTP/HTTPS server");
    }
}

void TPluginHost::StopListener(std::unique_ptr<TsslDaemon>& Listener) {
    // A TsslDaemon pointer converts to a ThttpDaemon pointer, so the HTTPS listener takes the same
    // stop-and-free path.
    std::unique_ptr<ThttpDaemon> Stopping = std::move(Listener);
    StopListener(Stopping);
}

std::pair<int, int> TPluginHost::WaitForListeners(std::chrono::milliseconds Timeout) const {
    // The waits run one after the other, so with both listeners present the call can block for
    // about twice Timeout.
    const int HttpPort = HttpServer ? HttpServer->WaitForBind(Timeout) : 0;
    const int HttpsPort = HttpsServer ? HttpsServer->WaitForBind(Timeout) : 0;
    return {HttpPort, HttpsPort};
}

// The parts are joined with CRLF and have no trailing break. In order: program path and version,
// mode with the configured ports, library, addresses, OpenSSL and the log file.
std::string TPluginHost::GetStatusText() const {
    std::vector<std::string> Parts;
    Parts.push_back(ProgramPart());
    Parts.push_back(IsStarted() ? "Режим: HTTP/HTTPS" + std::string(LineBreak) +
                                      "Порты: " + std::to_string(Settings().Server_RPC().Port()) + " / " +
                                      std::to_string(Settings().Server_SSL().Port())
                                : "Сервер не запущен!");
    Parts.push_back(IsPluginLoaded() ? "Библиотека: " + PluginFileName() + LineBreak +
                                           "Версия библиотеки: " + PluginVersion()
                                     : "Библиотека не загружена!");
    Parts.push_back(AddressStatusText());
    Parts.push_back(OpenSSLStatusText());
    Parts.push_back(LogPart());
    std::string Text = Parts.front();
    for (std::size_t I = 1; I < Parts.size(); ++I) {
        Text += LineBreak + Parts[I];
    }
    return Text;
}

void TPluginHost::ProcessStatusPage(TProcessorArgs& Args) {
    // Earlier headers are dropped, so only the HTML content type is sent.
    Args.Headers.clear();
    Args.Headers.emplace_back("Content-Type: text/html; charset=utf-8");
    // The title and the status text are both escaped, so paths or library names that hold markup
    // characters show as text inside the pre block.
    Args.Reply = "<b>" + HtmlEscape(ProgramTitle) + "</b><br/><pre>" + HtmlEscape(Args.Host.GetStatusText()) +
                 "</pre>";
    Args.Status = 200;
}
