#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "systools/OvSysTools.h"

// Any text expands without a crash; a text without "%" comes back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    const std::string expanded = ExpandConfigVars(text);
    if (text.find('%') == std::string_view::npos && expanded != text) {
        std::abort();
    }
    return 0;
}
