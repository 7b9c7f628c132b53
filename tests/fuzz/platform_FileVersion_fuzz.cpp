#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/FileVersion.h"

// Any bytes as an ELF image: no crash, and the answer is the fallback or a short printable version.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string version =
        ReadFileVersionFromImage(std::string_view(reinterpret_cast<const char*>(Data), Size));
    if (version.empty() || version.size() > 64) {
        std::abort();
    }
    for (const char c : version) {
        if (c <= ' ' || c >= 127) {
            std::abort();
        }
    }
    return 0;
}
