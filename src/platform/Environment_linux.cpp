/*
 * Looks up environment variables in environ, preferring an exact-case name over one matched
 * without case. Temp and TMP are answered with the per-user temporary folder and AppData with the
 * configuration folder instead of variables. ExpandEnvironmentStrings resolves each %NAME% through
 * GetEnvVar, so those folder names also work inside a configured path. UserTempFolder builds the
 * temporary folder's path and leaves creating and vetting it to EnsurePrivateFolder.
 */
#include "platform/Environment.h"

#include "platform/UserFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Case folds only for ASCII bytes; bytes of 128 and above must be identical, so multibyte names
// compare byte for byte.
bool EqualsNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (std::size_t i = 0; i < A.size(); ++i) {
        const auto a = static_cast<unsigned char>(A[i]);
        const auto b = static_cast<unsigned char>(B[i]);
        if (a != b && !(a < 128 && b < 128 && std::tolower(a) == std::tolower(b))) {
            return false;
        }
    }
    return true;
}

// Scans the whole environment: an exact-case name returns at once, otherwise the first entry equal
// without case is kept. So with both "Path" and "PATH" set, asking for "PATH" gets "PATH". Entries
// without "=" and an empty Name never match.
std::optional<std::string> ProcessEnvVar(std::string_view Name) {
    if (Name.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> other_case;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = text.substr(0, equals);
        if (name == Name) {
            return std::string(text.substr(equals + 1));
        }
        if (!other_case && EqualsNoCase(name, Name)) {
            other_case = std::string(text.substr(equals + 1));
        }
    }
    return other_case;
}

void SetError(std::string* Error, std::string Text) {
    if (Error != nullptr) {
        *Error = std::move(Text);
    }
}

} // namespace

// Either folder mapping yields nullopt when the folder is empty, with no fallback to a process
// variable of that name; Temp and TMP may create the folder.
std::optional<std::string> GetEnvVar(std::string_view Name) {
    if (EqualsNoCase(Name, "Temp") || EqualsNoCase(Name, "TMP")) {
        std::string folder = UserTempFolder();
        return folder.empty() ? std::nullopt : std::optional<std::string>(std::move(folder));
    }
    if (EqualsNoCase(Name, "AppData")) {
        std::string folder = UserConfigHome();
        return folder.empty() ? std::nullopt : std::optional<std::string>(std::move(folder));
    }
    return ProcessEnvVar(Name);
}

// With A undefined and B set to x, "%A%B%" becomes "%Ax": "%A" is copied and the search restarts
// at the second "%", which then opens "%B%". An unclosed "%" ends the loop with pos on it, so
// "a%b" comes back unchanged.
std::string ExpandEnvironmentStrings(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    std::size_t pos = 0;
    while (pos < Text.size()) {
        const std::size_t open = Text.find('%', pos);
        if (open == std::string_view::npos) {
            break;
        }
        out.append(Text.substr(pos, open - pos));
        const std::size_t close = Text.find('%', open + 1);
        if (close == std::string_view::npos) {
            pos = open;
            break;
        }
        if (auto value = GetEnvVar(Text.substr(open + 1, close - open - 1))) {
            out += *value;
            pos = close + 1;
        } else {
            // An undefined name stays; its closing "%" may open the next reference.
            out.append(Text.substr(open, close - open));
            pos = close;
        }
    }
    out.append(Text.substr(pos));
    return out;
}

bool EnsurePrivateFolder(const std::string& Path, std::string* Error) {
    // An existing path is not an error here; it must then pass the same checks as a new folder.
    if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(Error, "Cannot create " + Path + ": " + std::strerror(errno));
        return false;
    }
    // Opened without following a link, then checked through the descriptor: nothing can swap it in between.
    const int fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetError(Error, Path + " is not a folder: " + std::strerror(errno));
        return false;
    }
    struct stat info {};
    const bool stat_ok = fstat(fd, &info) == 0;
    close(fd);
    if (!stat_ok || !S_ISDIR(info.st_mode)) {
        SetError(Error, Path + " is not a folder");
        return false;
    }
    if (info.st_uid != geteuid()) {
        SetError(Error, Path + " belongs to another user");
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        SetError(Error, Path + " is open to other users");
        return false;
    }
    return true;
}

std::string UserTempFolder(std::string* Error) {
    std::string base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') {
        base = tmpdir;
    }
    // Trailing slashes go but a lone "/" stays, so for uid 1000 "/tmp/" gives "/tmp/orvane-1000"
    // and "/" gives "/orvane-1000"; a relative TMPDIR falls back to /tmp.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    const std::string folder = (base == "/" ? "" : base) + "/orvane-" + std::to_string(geteuid());
    return EnsurePrivateFolder(folder, Error) ? folder : std::string();
}
