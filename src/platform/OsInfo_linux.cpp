/*
 * Describes the running system from uname and the os-release file. ReadOsDescription fills the
 * kernel fields from uname and leaves them empty if it fails. It reads /etc/os-release, or
 * /usr/lib/os-release when the first is missing or empty. ParseOsReleaseName then picks the
 * distribution name from the KEY=value lines.
 */
#include "platform/OsInfo.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace {

// The value of one KEY=value line, unquoted; empty when the key is absent.
std::string OsReleaseValue(std::string_view Text, std::string_view Key) {
    std::istringstream lines{std::string(Text)};
    std::string line;
    while (std::getline(lines, line)) {
        // The key must be followed at once by '=', so looking up NAME does not match a PRETTY_NAME
        // line.
        if (line.size() <= Key.size() || line.compare(0, Key.size(), Key) != 0 || line[Key.size()] != '=') {
            continue;
        }
        std::string value = line.substr(Key.size() + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
            value.pop_back();
        }
        // One pair of matching outer quotes is removed, then a backslash keeps the next character
        // as it is: PRETTY_NAME="A \"B\"" reads as A "B".
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            unescaped += value[i];
        }
        return unescaped;
    }
    return {};
}

std::string ReadWholeFile(const char* Path) {
    std::ifstream file(Path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Empty when the file cannot be opened or read.
    return file ? text.str() : std::string();
}

} // namespace

std::string ParseOsReleaseName(std::string_view OsReleaseText) {
    std::string name = OsReleaseValue(OsReleaseText, "PRETTY_NAME");
    if (!name.empty()) {
        return name;
    }
    name = OsReleaseValue(OsReleaseText, "NAME");
    const std::string version = OsReleaseValue(OsReleaseText, "VERSION");
    if (!name.empty() && !version.empty()) {
        name += " " + version;
    }
    return name;
}

TOsDescription ReadOsDescription() {
    TOsDescription description;
    utsname names{};
    if (uname(&names) == 0) {
        description.KernelName = names.sysname;
        description.KernelRelease = names.release;
        description.Machine = names.machine;
    }
    std::string os_release = ReadWholeFile("/etc/os-release");
    if (os_release.empty()) {
        os_release = ReadWholeFile("/usr/lib/os-release");
    }
    description.Distribution = ParseOsReleaseName(os_release);
    return description;
}

int MachineWordSize(std::string_view Machine) {
    // A 64-bit build answers 64 whatever the name. Otherwise any name containing "64" (x86_64,
    // aarch64, ppc64le), or s390x, counts as 64-bit.
    if (sizeof(void*) == 8 || Machine.find("64") != std::string_view::npos || Machine == "s390x") {
        return 64;
    }
    return 32;
}
