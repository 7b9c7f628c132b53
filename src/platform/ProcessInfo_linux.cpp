/*
 * Answers questions about the running process from the Linux kernel and the dynamic loader. It
 * uses /proc/self/exe for the program's file, dladdr1 and dlinfo to reach a module's link map,
 * dlopen with RTLD_NOLOAD for modules already present, and dl_iterate_phdr for where the program
 * is loaded.
 */
#include "platform/ProcessInfo.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::string ReadLink(const char* Path) {
    // readlink adds no terminator and silently cuts a long target, so a result that fills the
    // buffer may be cut. The buffer then doubles, for up to four tries (PATH_MAX up to eight times
    // it), before the function gives up with empty.
    std::vector<char> buffer(PATH_MAX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t length = readlink(Path, buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

// The loader names the program with an empty text; the kernel knows its real file.
std::string FileOfLinkMap(const link_map& Map) {
    if (Map.l_name == nullptr || Map.l_name[0] == '\0') {
        return ExecutablePath();
    }
    char resolved[PATH_MAX];
    // Resolves symbolic links; if that fails, the loader's name is returned as it is.
    return realpath(Map.l_name, resolved) != nullptr ? std::string(resolved) : std::string(Map.l_name);
}

int FindProgramBase(dl_phdr_info* Info, std::size_t, void* Data) {
    // The first object the loader reports is the program; its image starts at its lowest loaded segment.
    std::uintptr_t lowest = UINTPTR_MAX;
    // The start is the load bias plus the lowest PT_LOAD address. A position-independent program
    // whose lowest segment is at 0 reports its bias; a fixed-address one with bias 0 and lowest
    // segment 0x400000 reports 0x400000.
    for (int i = 0; i < Info->dlpi_phnum; ++i) {
        if (Info->dlpi_phdr[i].p_type == PT_LOAD && Info->dlpi_phdr[i].p_vaddr < lowest) {
            lowest = Info->dlpi_phdr[i].p_vaddr;
        }
    }
    *static_cast<std::uintptr_t*>(Data) = Info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : lowest);
    // Returning 1 stops dl_iterate_phdr after this first object.
    return 1;
}

} // namespace

std::string ExecutablePath() { return ReadLink("/proc/self/exe"); }

std::string ModulePathOfAddress(const void* Address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(Address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
        return {};
    }
    return FileOfLinkMap(*map);
}

std::string ModulePathOfHandle(void* Handle) {
    if (Handle == nullptr) {
        return ExecutablePath();
    }
    link_map* map = nullptr;
    if (dlinfo(Handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return {};
    }
    return FileOfLinkMap(*map);
}

std::string LoadedModulePath(const std::string& ModuleName) {
    if (ModuleName.empty()) {
        return {};
    }
    // RTLD_NOLOAD returns a handle only for a module already loaded and raises its reference
    // count; dlclose gives that back once the path is taken.
    void* handle = dlopen(ModuleName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return {};
    }
    std::string path = ModulePathOfHandle(handle);
    dlclose(handle);
    return path;
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0) {
        return {};
    }
    // gethostname need not terminate a truncated name, so the last byte is forced to end it.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::uintptr_t ProgramLoadAddress() {
    std::uintptr_t base = 0;
    dl_iterate_phdr(FindProgramBase, &base);
    return base;
}
