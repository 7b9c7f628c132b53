#include "webserver/ServerChecks.h"

#include <openssl/crypto.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/TcpSocket.h"
#include "settings/U_DomainList.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"
#include "webserver/U_InitSSL.h"

namespace {

// The libraries that the TLS layer uses: the SSL library, then the crypto library.
constexpr std::array<const char*, 2> OpenSSLLibraries{"libssl.so.3", "libcrypto.so.3"};

bool FileExists(const std::string& Path) {
    std::error_code error;
    return std::filesystem::is_regular_file(Path, error);
}

std::string LibraryLine(const std::string& Name) {
    const std::string loaded_path = ModuleFileNameOf(Name);
    const bool loaded = !loaded_path.empty();
    const std::string path = loaded ? loaded_path : FindFileOnPath(Name);
    if (path.empty() || !FileExists(path))
        return "\t" + Name + " не найдена!";
    // A loaded OpenSSL library tells its own version; a file on disk has only our version record to offer.
    const std::string version = loaded ? OpenSSL_version(OPENSSL_VERSION_STRING) : GetFileVersion(path);
    return "\t[" + std::string(loaded ? "загружена" : "не загружена") + "] " + path + " (" + version + ")";
}

} // namespace

bool ResolvePluginHostName(std::string& Address) {
    const auto addresses = ResolveIPv4(std::string(PluginHostName));
    Address = addresses.empty() ? std::string() : addresses.front();
    return !addresses.empty();
}

bool IsPluginHostNameAvailable() {
    std::string address;
    return ResolvePluginHostName(address);
}

std::string AddressStatusTextFor(std::string_view HostName) {
    const auto addresses = ResolveIPv4(std::string(HostName));
    if (addresses.empty())
        return "Адрес " + std::string(HostName) + " НЕ доступен!";
    return "Адрес " + std::string(HostName) + " (" + addresses.front() + ") доступен!";
}

std::string AddressStatusText() {
    static const std::string Text = AddressStatusTextFor(PluginHostName);
    return Text;
}

bool TestPort(const std::string& Port) {
    TTcpSocket socket;
    // The same options as a listener, so that the answer is what a listener would meet.
    return socket.CreateSocket() && socket.SetReuseAddress(true) && socket.Bind("localhost", Port) &&
           socket.Listen();
}

std::string OpenSSLStatusText() {
    static const std::string Text = [] {
        std::string text = IsSSLLoaded() ? "Библиотеки OpenSSL загружены" : "Библиотеки OpenSSL не загружены!";
        text += ":";
        for (const char* library : OpenSSLLibraries)
            text += "\r\n" + LibraryLine(library);
        return text;
    }();
    return Text;
}
