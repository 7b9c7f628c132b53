/*
 * Builds the configuration path from the environment, falling back to the user database and
 * finally to "/" as the home folder.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string EnvValue(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? std::string(Value) : std::string();
}

std::string HomeFolder() {
    std::string Home = EnvValue("HOME");
    if (!Home.empty())
        return Home;
    long Size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the size is unknown; 16384 bytes are used then.
    std::vector<char> Buffer(Size > 0 ? static_cast<std::size_t>(Size) : 16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found && Found->pw_dir)
        return Found->pw_dir;
    return "/";
}

std::string WithoutTrailingSlash(std::string Path) {
    // Keeps a lone "/": "/home/u//" becomes "/home/u", while "/" stays "/".
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

} // namespace

std::string UserConfigHome() {
    const std::string Xdg = EnvValue("XDG_CONFIG_HOME");
    if (!Xdg.empty() && Xdg.front() == '/')
        return WithoutTrailingSlash(Xdg);
    return WithoutTrailingSlash(HomeFolder()) + "/.config";
}
