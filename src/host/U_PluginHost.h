#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "host/PluginApi.h"
#include "host/PluginCallGate.h"
#include "libmanager/OvLibUtils.h"
#include "platform/ObjectInfo.h"
#include "systools/DateTime.h"

class THostSettings;
class ThttpDaemon;
class TsslDaemon;
struct TProcessorArgs;

// The plugin library's file name; the loader finds it beside the program first.
inline constexpr char PluginLibraryName[] = "libnpOrvanePlugin.so";
// How long UnloadPlugin waits for running commands before it keeps the library mapped instead.
inline constexpr std::chrono::milliseconds DefaultCommandDrainTimeout{10000};

// The centre of the host: owns the settings, the plugin library's entry points and the two listeners.
class TPluginHost {
public:
    // Settings from the program's ini file, loaded.
    TPluginHost();
    // Settings from the given ini file, loaded.
    explicit TPluginHost(const std::string& IniFileName);
    // The listeners go before the settings they read; each waits for its connection threads.
    virtual ~TPluginHost();
    TPluginHost(const TPluginHost&) = delete;
    TPluginHost& operator=(const TPluginHost&) = delete;

    THostSettings& Settings() const { return *FSettings; }

    // Time of the last connection accepted by either listener; 0 until the first one.
    TDateTime LastConnect() const { return FLastConnect.load(std::memory_order_relaxed); }
    // The listeners' OnConnect handler; called on their threads.
    void UpdateLastConnect();

    // Plugin library bridge.
    bool LoadPlugin();
    bool UnloadPlugin();
    bool IsPluginLoaded() const;
    std::string PluginFileName() const;
    std::string PluginVersion() const;
    bool ProcessCommand(const std::string& Request, std::string& Reply);
    void LibLog(TLogSender Sender, const std::string& Msg, const std::string& Detail);
    void LibError(TLogSender Sender, const std::string& Msg, const std::string& Detail);
    void SetCommandDrainTimeout(std::chrono::milliseconds Timeout) { FCommandDrainTimeout = Timeout; }

    // Listeners and status. Start and stop run on the UI thread; IsStarted and GetStatusText on any thread.
    bool StartServers();
    void StopServers();
    bool IsStarted() const;
    std::string GetStatusText() const;
    // The ports the two listeners are bound to (HTTP, HTTPS), each waited for at most Timeout; 0 for a listener
    // that is not bound. UI thread.
    std::pair<int, int> WaitForListeners(std::chrono::milliseconds Timeout) const;
    // The status page: "GET" "^" "/".
    static void ProcessStatusPage(TProcessorArgs& Args);

    // The plugin library's entry points, in this order; null while not loaded.
    // The library manager writes them; connection threads read them.
    std::atomic<void*> WS_Initialize{nullptr};
    std::atomic<void*> WS_Execute{nullptr};
    std::atomic<void*> WS_ExecuteEx{nullptr};
    std::atomic<void*> WS_Shutdown{nullptr};

private:
    bool RunExecuteEx(TWS_ExecuteEx Execute, const std::string& Request, std::string& Reply);
    void CallLibraryHook(const std::atomic<void*>& Slot, const char* Context);
    bool KeepPluginMapped();

    // Declared after the slots it points to, so that it goes first and the manager forgets them in time.
    TLibManagerClient FLibClient{TProcPoints{&WS_Initialize, &WS_Execute, &WS_ExecuteEx, &WS_Shutdown}};
    TPluginCallGate FCommands;
    std::chrono::milliseconds FCommandDrainTimeout = DefaultCommandDrainTimeout;

    // Declared before the listeners, so that the listeners (and their connection threads) end first.
    std::unique_ptr<THostSettings> FSettings;
    std::atomic<TDateTime> FLastConnect{0.0};
    static_assert(std::atomic<TDateTime>::is_always_lock_free, "LastConnect must be one atomic 64-bit access");
    // The listeners; null while stopped. Each stops itself (and waits for its connection threads) when freed.
    std::unique_ptr<ThttpDaemon> HttpServer;
    std::unique_ptr<TsslDaemon> HttpsServer;
    // Both listeners exist. The listener fields belong to the UI thread; connection threads ask this instead.
    std::atomic<bool> FServersStarted{false};

    void PublishPorts();
    // Stops the listener, frees it and clears the field, also when stopping fails.
    void StopListener(std::unique_ptr<ThttpDaemon>& Listener);
    void StopListener(std::unique_ptr<TsslDaemon>& Listener);
};

// The host object; null before the main window creates it and after the program releases it.
// Used on the UI thread only: listeners and connection threads get their host when they are created,
// and the host's destructor waits for them, so none of them ever reaches a freed host.
extern std::unique_ptr<TPluginHost> PluginHost;

// "<program name>/<program version>", for the Server reply header.
std::string ServerName();
// The folder "Logs" beside the program.
std::string HostLogsFolder();
