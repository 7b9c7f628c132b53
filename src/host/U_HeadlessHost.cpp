/*
 * Turns the command line into a launch request and runs the requests that need no window. The
 * headless path creates the termination-signal handler first and, with --ini, moves the log and
 * settings to that file. It refuses untrusted domains and reports each start step, failing on
 * required ones. It may start the proxy monitor, then waits for a signal and tears down the
 * monitor, servers and plugin in that order. Exit codes: 0 clean, 1 start or runtime failure, 2
 * bad usage.
 */
#include "host/U_HeadlessHost.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "BuildConfig.h"
#include "browser/U_RegistryMonitor.h"
#include "host/U_PluginHost.h"
#include "logging/U_LogFile.h"
#include "platform/TerminationSignals.h"
#include "settings/U_Settings.h"
#include "systools/OvSysTools.h"
#include "webserver/U_InitSSL.h"
#include "webserver/ServerChecks.h"

namespace {

// How long the start waits for both listeners to bind before it reports where they listen.
constexpr std::chrono::milliseconds BindWait{3000};

// Prints the start steps and remembers whether a required one failed. Optional failures are shown
// as [FAILED] but do not fail the start.
class TStartReport {
public:
    explicit TStartReport(std::ostream& Out) : FOut(Out) {}

    // Prints one step of the start sequence; a step that must succeed fails the start.
    void Step(bool Ok, std::string_view Text, bool Required) {
        FOut << (Ok ? "[ok]     " : "[FAILED] ") << Text << '\n';
        if (!Ok && Required) {
            FFailed = true;
        }
    }
    bool Failed() const { return FFailed; }

private:
    std::ostream& FOut;
    bool FFailed = false;
};

void RefuseNewDomains(TPluginHost& Host, std::ostream& Err) {
    // Err is captured by reference, so it must outlive the host; RunHeadlessHost destroys the host
    // before returning. Every untrusted domain gets false, a warning in the log and a line on Err.
    Host.Settings().Server().DomainList().SetOnConfirmDomain(
        [&Err](const std::string& Page, const std::string& Domain) {
            HostLog(nullptr, "Untrusted domain refused (no window to ask): " + Domain, lkWarning, Page);
            Err << "Refused a request from an untrusted domain: " + Domain + "\n" << std::flush;
            return false;
        });
}

void ReportListener(TStartReport& Report, std::ostream& Out, std::string_view Scheme, int Configured, int Bound) {
    // Zero means not bound within the wait. The configured port is reported, e.g. https 8443
    // unbound gives "https port 8443 could not be bound", a required failure.
    if (Bound == 0) {
        Report.Step(false, std::string(Scheme) + " port " + std::to_string(Configured) + " could not be bound", true);
        return;
    }
    Out << "Listening: " << Scheme << "://" << ORVANE_PLUGIN_HOST_NAME << ':' << Bound << "/ (127.0.0.1)\n";
}

// The start sequence; false when the host cannot serve.
bool StartHost(TPluginHost& Host, std::ostream& Out) {
    TStartReport Report(Out);
    // Host name resolution and OpenSSL are optional steps. Every step runs even after a failure,
    // so the report lists all of them.
    Report.Step(IsPluginHostNameAvailable(),
                std::string("Host name ") + ORVANE_PLUGIN_HOST_NAME + " resolves (needed by browsers for HTTPS)", false);
    Report.Step(IsSSLLoaded(), "OpenSSL loaded", false);
    const bool Loaded = Host.LoadPlugin();
    Report.Step(Loaded, Loaded ? "Plugin library loaded: " + Host.PluginFileName() : "Plugin library loaded", true);
    const bool Started = Host.StartServers();
    Report.Step(Started, "HTTP/HTTPS servers started", true);
    if (Started) {
        // Listener ports are awaited only when the servers started, at most BindWait.
        const auto [HttpPort, HttpsPort] = Host.WaitForListeners(BindWait);
        ReportListener(Report, Out, "http", Host.Settings().Server_RPC().Port(), HttpPort);
        ReportListener(Report, Out, "https", Host.Settings().Server_SSL().Port(), HttpsPort);
    }
    // Flushed so the report is visible before the caller blocks waiting for a signal.
    Out << std::flush;
    return !Report.Failed();
}

// The host log follows the given settings file instead of the program's.
void UseLogOf(const std::string& IniFileName) {
    THostLoger* Loger = HostLoger();
    // Without a logger or a [Log] FileName entry in that file, the program's own log stays in use.
    const std::string LogFileName = ReadIniString(IniFileName, "Log", "FileName", "");
    if (Loger == nullptr || LogFileName.empty()) {
        return;
    }
    static_cast<void>(Loger->Active()); // the program's own configuration is read once and then left alone
    // Tracing is switched off while the file name changes and on again afterwards, so it continues
    // into the new file.
    Loger->Tracer().SetActive(false);
    Loger->SetFileName(LogFileName);
    Loger->Tracer().SetActive(true);
}

void StopHost(TPluginHost& Host) {
    // Servers stop before the plugin is unloaded, so no new request reaches the library during its
    // release.
    Host.StopServers();
    Host.UnloadPlugin();
}

} // namespace

TLaunchRequest ParseLaunchRequest(int Argc, const char* const* Argv) {
    TLaunchRequest Request;
    bool Core = false; // an option of ours was given, so the desktop program's parameters do not apply
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        // --help anywhere wins at once, discarding any mode or problem seen before it.
        if (Arg == "--help" || Arg == "-h") {
            return {TLaunchMode::Help, {}, {}};
        }
        if (Arg == "--headless") {
            Request.Mode = TLaunchMode::Headless;
            Core = true;
        } else if (Arg == "--ini") {
            Core = true;
            // "--ini" as the last argument is a problem; otherwise the next argument is consumed
            // as the file name.
            if (I + 1 >= Argc) {
                Request.Problem = "--ini needs a file name";
            } else {
                Request.IniFileName = Argv[++I];
            }
        } else if (Arg.starts_with("--") && Request.Problem.empty()) {
            Request.Problem = "Unknown option: " + std::string(Arg);
        } else if (Request.Mode == TLaunchMode::Headless && Request.Problem.empty()) {
            Request.Problem = "Unexpected parameter: " + std::string(Arg);
        }
    }
    // Example: "--ini a.ini" without --headless sets Core while Mode stays Desktop, so this
    // problem is set and the request becomes Invalid.
    if (Core && Request.Mode != TLaunchMode::Headless && Request.Problem.empty()) {
        Request.Problem = "--ini is only understood with --headless";
    }
    // A problem counts only when a core option was given. "--foo" alone keeps Mode Desktop with
    // its Problem text, for the desktop program to judge.
    if (Core && !Request.Problem.empty()) {
        Request.Mode = TLaunchMode::Invalid;
    }
    return Request;
}

std::string LaunchHelpText(std::string_view ProgramName) {
    std::string Text = "Usage: " + std::string(ProgramName) + " [--headless [--ini <file>] | --help | exit]\n\n";
    // ORVANE_PLUGIN_HOST_NAME is pasted by literal concatenation, so it must expand to a string
    // literal.
    Text += "Lets web pages of trusted domains reach the plugin library over HTTP and HTTPS on the loopback\n"
            "interface (host name " ORVANE_PLUGIN_HOST_NAME ").\n\n"
            "  (none)       start the desktop program (tray icon and window); a second start shows the running one\n"
            "  exit         end the running desktop program\n"
            "  --headless   run without a window: load the plugin and start both servers with the settings file,\n"
            "               refuse pages of domains that are not trusted yet, stop on SIGINT or SIGTERM\n"
            "               (exit code 0 after a clean stop, 1 when the start failed)\n"
            "  --ini <file>  with --headless: take the settings and the log's configuration from this file\n"
            "  --help, -h   show this text\n\n";
    // Always the program's settings file, even when --ini was given.
    Text += "Settings file: " + GetIniFileName() + "\n";
    return Text;
}

int RunWithoutWindow(const TLaunchRequest& Request, std::string_view ProgramName, std::ostream& Out,
                     std::ostream& Err) {
    switch (Request.Mode) {
    case TLaunchMode::Help:
        Out << LaunchHelpText(ProgramName);
        return 0;
    case TLaunchMode::Invalid:
        Err << Request.Problem << "\n\n" << LaunchHelpText(ProgramName);
        return 2;
    case TLaunchMode::Headless:
        return RunHeadlessHost(Request.IniFileName, Out, Err);
    case TLaunchMode::Desktop:
        break;
    }
    // Desktop needs a window and is not run here; reaching this line yields the usage error code.
    return 2;
}

int RunHeadlessHost(const std::string& IniFileName, std::ostream& Out, std::ostream& Err) {
    try {
        // Created before the host, and so before any thread the host or its servers start.
        TTerminationSignals Signals;
        // Checked before UseLogOf and before the host exists, so a missing file changes neither
        // the log nor the settings.
        if (!IniFileName.empty() && !std::filesystem::is_regular_file(IniFileName)) {
            Err << "Settings file not found: " << IniFileName << '\n';
            return 1;
        }
        if (!IniFileName.empty()) {
            // Switched before the host is built, so the host's first log entries already go to the
            // new file.
            UseLogOf(IniFileName);
        }
        const std::unique_ptr<TPluginHost> Owner =
            IniFileName.empty() ? std::make_unique<TPluginHost>() : std::make_unique<TPluginHost>(IniFileName);
        TPluginHost& Host = *Owner;
        Out << "Orvane Plugin Host " << ORVANE_VERSION << " without a window; settings file "
            << Host.Settings().IniFileName() << '\n';
        RefuseNewDomains(Host, Err);
        if (!StartHost(Host, Out)) {
            Err << "Start failed; see the log for details.\n";
            // Also after a failed start: whatever did start, a loaded plugin or running servers,
            // is released before returning 1.
            StopHost(Host);
            return 1;
        }
        // No user to ask: a missing proxy exception is logged, not added.
        std::unique_ptr<TRegMonThread> ProxyMonitor;
        if (Host.Settings().ProxyMonitor()) {
            // The monitor is started only after a successful start; nullptr when its first check
            // failed.
            ProxyMonitor = StartUnattendedProxyMonitor();
        }
        Out << "Running; stop with Ctrl+C or SIGTERM." << std::endl;
        const int Signal = Signals.Wait();
        Out << "Stopping on " << TTerminationSignals::Name(Signal) << "..." << std::endl;
        // Destroying the monitor stops and joins its thread before the servers and plugin go away.
        ProxyMonitor.reset();
        StopHost(Host);
        Out << "Stopped." << std::endl;
        return 0;
    } catch (const std::exception& E) {
        HostLogException(nullptr, "Headless host", E);
        Err << "Headless host failed: " << E.what() << '\n';
    } catch (...) {
        HostLogCurrentException(nullptr, "Headless host");
        Err << "Headless host failed.\n";
    }
    return 1;
}
