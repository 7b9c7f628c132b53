#pragma once

#include <cstdint>
#include <string>

// Facts about the running process and the modules loaded into it.

// The program's file, from /proc/self/exe; empty when unreadable.
std::string ExecutablePath();
// The file of the loaded module that contains Address (the program or a shared library); empty when none.
std::string ModulePathOfAddress(const void* Address);
// The file of a module opened with dlopen; nullptr means the program. Empty when unknown.
std::string ModulePathOfHandle(void* Handle);
// The file of a module already loaded under this name (nothing is loaded); empty when not loaded.
std::string LoadedModulePath(const std::string& ModuleName);
// The host name; empty when unavailable.
std::string HostName();
std::uint32_t ProcessId();
// Where the program image is loaded.
std::uintptr_t ProgramLoadAddress();
