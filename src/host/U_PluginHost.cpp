/*
 * Holds the global host pointer and builds hosts whose settings are already loaded when
 * construction ends. A file-scope finalizer touches the connection thread list during static
 * start-up and frees any host still set at static teardown. Also derives the Server header value
 * and the logs folder from the program's path.
 */
#include "host/U_PluginHost.h"

#include <memory>

#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"
#include "webserver/HttpDaemon.h"
#include "webserver/ServerThreads.h"
#include "webserver/SslDaemon.h"

std::unique_ptr<TPluginHost> PluginHost;

namespace {

// A host still set when the program ends is freed here, at this unit's end, while the connection
// thread list (made when this unit starts) and the host log still exist.
struct TPluginHostFinalizer {
    TPluginHostFinalizer() { ServerThreads(); }
    ~TPluginHostFinalizer() { PluginHost.reset(); }
    TPluginHostFinalizer(const TPluginHostFinalizer&) = delete;
    TPluginHostFinalizer& operator=(const TPluginHostFinalizer&) = delete;
};
const TPluginHostFinalizer PluginHostFinalizer;

std::string_view FileNamePart(std::string_view Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}

// The trailing slash stays with the directory: "/opt/app/host" gives "/opt/app/", so
// HostLogsFolder yields "/opt/app/Logs"; a path without a slash gives an empty string.
std::string_view DirectoryPart(std::string_view Path) {
    return Path.substr(0, Path.size() - FileNamePart(Path).size());
}

std::unique_ptr<THostSettings> LoadedSettings(std::unique_ptr<THostSettings> Settings) {
    Settings->Load();
    return Settings;
}

} // namespace

TPluginHost::TPluginHost() : FSettings(LoadedSettings(std::make_unique<THostSettings>())) {}

TPluginHost::TPluginHost(const std::string& IniFileName)
    : FSettings(LoadedSettings(std::make_unique<THostSettings>(IniFileName))) {}

TPluginHost::~TPluginHost() { StopServers(); }

void TPluginHost::UpdateLastConnect() { FLastConnect.store(Now(), std::memory_order_relaxed); }

std::string ServerName() {
    const std::string program = ExeFullName();
    std::string_view name = FileNamePart(program);
    // dot > 0 keeps a name that starts with a dot, such as ".host", whole; "host.bin" becomes
    // "host".
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name) + "/" + GetFileVersion(program);
}

std::string HostLogsFolder() { return std::string(DirectoryPart(ExeFullName())) + "Logs"; }
