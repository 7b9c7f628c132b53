#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "systools/IniFile.h"

namespace {

void Check(bool Condition) {
    if (!Condition) {
        std::abort();
    }
}

} // namespace

// Any bytes parse; what is written back reads back the same; a written value is read back as written.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    TIniFile ini("fuzz.ini", text);
    const std::string written = ini.Text();
    const TIniFile reread("fuzz.ini", written);
    Check(reread.Text() == written);
    for (const auto& section : ini.ReadSections()) {
        for (const auto& key : ini.ReadSection(section)) {
            Check(reread.ReadString(section, key, "") == ini.ReadString(section, key, ""));
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
    }
    // The input doubles as a section, key and value; refused ones must be refused cleanly.
    const std::string value(text.substr(0, 64));
    try {
        ini.WriteString("Fuzz", "Key", value);
        Check(TIniFile("fuzz.ini", ini.Text()).ValueExists("Fuzz", "Key"));
    } catch (const std::invalid_argument&) {
        Check(value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos);
    }
    try {
        ini.WriteInteger(value, value, 1);
        Check(TIniFile("fuzz.ini", ini.Text()).ReadInteger(value, value, 0) == 1);
    } catch (const std::invalid_argument&) {
    }
    ini.EraseSection("Fuzz");
    Check(!ini.SectionExists("fuzz"));
    return 0;
}
