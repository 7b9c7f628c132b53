#pragma once

#include <string>
#include <string_view>

// What the kernel and the distribution say about this system.
struct TOsDescription {
    std::string KernelName;    // uname sysname, e.g. "Linux"
    std::string KernelRelease; // uname release
    std::string Machine;       // uname machine, e.g. "x86_64"
    std::string Distribution;  // PRETTY_NAME of os-release, empty when unknown
};

TOsDescription ReadOsDescription();
// PRETTY_NAME (else NAME + VERSION) of an os-release text; empty when it has neither.
std::string ParseOsReleaseName(std::string_view OsReleaseText);
// 64 for a 64-bit machine name (x86_64, aarch64, ...) or a 64-bit program, else 32.
int MachineWordSize(std::string_view Machine);
