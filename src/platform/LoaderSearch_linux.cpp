/*
 * Builds the ordered list of folders a library is looked up in, and finds the first regular file
 * of a given name in them. LoaderSearchDirectories gathers LD_LIBRARY_PATH entries, the program's
 * folder, the folders ReadLdSoConf collects from /etc/ld.so.conf and its included files, then
 * fixed standard folders. Each goes through AddUnique, so a folder keeps the place of its first
 * occurrence. FindFileInDirectories walks that order with stat, so earlier folders win.
 * FindOnLoaderPath rebuilds the list on every call, so it sees changes to the environment or the
 * conf files.
 */
#include "platform/LoaderSearch.h"

#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/ProcessInfo.h"

namespace {

// Include nesting beyond this depth is not read, which also stops an include cycle from recursing
// without end.
constexpr int MaxIncludeDepth = 8;

std::string Trim(std::string_view Text) {
    const std::size_t first = Text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = Text.find_last_not_of(" \t\r");
    return std::string(Text.substr(first, last - first + 1));
}

// Trailing slashes are dropped before comparing, so "/usr/lib/" and "/usr/lib" count once; a lone
// "/" is kept and an empty folder is ignored. The linear search keeps insertion order, which is
// the search order.
void AddUnique(std::vector<std::string>& Directories, std::string Directory) {
    while (Directory.size() > 1 && Directory.back() == '/') {
        Directory.pop_back();
    }
    if (Directory.empty()) {
        return;
    }
    for (const auto& known : Directories) {
        if (known == Directory) {
            return;
        }
    }
    Directories.push_back(std::move(Directory));
}

// "/a/b" gives "/a", "/b" gives "/", and a name without a slash gives ".".
std::string FolderOf(const std::string& Path) {
    const std::size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string(".") : Path.substr(0, slash == 0 ? 1 : slash);
}

void ReadConf(const std::string& ConfFile, std::vector<std::string>& Directories, int Depth) {
    std::ifstream file(ConfFile);
    std::string line;
    // A file reached past the depth limit is opened, but none of its lines are read.
    while (Depth <= MaxIncludeDepth && std::getline(file, line)) {
        // Text from # on is a comment; hwcap lines name no folder and are skipped.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty() || line.rfind("hwcap ", 0) == 0) {
            continue;
        }
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            std::string pattern = Trim(line.substr(8));
            if (!pattern.empty() && pattern[0] != '/') {
                pattern.insert(0, FolderOf(ConfFile) + "/");
            }
            glob_t matches{};
            if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
                for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
                    ReadConf(matches.gl_pathv[i], Directories, Depth + 1);
                }
            }
            globfree(&matches);
            continue;
        }
        // Folders may be separated by blanks, tabs, commas or colons.
        std::size_t start = 0;
        while (start < line.size()) {
            const std::size_t end = line.find_first_of(" \t,:", start);
            const std::string folder = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Only absolute folders are kept; a relative entry is dropped.
            if (!folder.empty() && folder[0] == '/') {
                AddUnique(Directories, folder);
            }
            start = end == std::string::npos ? line.size() : end + 1;
        }
    }
}

bool IsRegularFile(const std::string& Path) {
    struct stat info {};
    return stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::vector<std::string> ReadLdSoConf(const std::string& ConfFile) {
    std::vector<std::string> directories;
    ReadConf(ConfFile, directories, 0);
    return directories;
}

std::vector<std::string> LoaderSearchDirectories() {
    std::vector<std::string> directories;
    if (const char* library_path = std::getenv("LD_LIBRARY_PATH"); library_path != nullptr) {
        const std::string_view paths(library_path);
        std::size_t start = 0;
        // Entries are split at ':' or ';'; empty ones, as from "a::b" or a trailing colon, are
        // skipped.
        while (start <= paths.size()) {
            const std::size_t end = paths.find_first_of(":;", start);
            const std::string_view folder = paths.substr(start, end == std::string_view::npos ? paths.npos : end - start);
            if (!folder.empty()) {
                AddUnique(directories, std::string(folder));
            }
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
    }
    const std::string program = ExecutablePath();
    if (!program.empty()) {
        AddUnique(directories, FolderOf(program));
    }
    for (auto& folder : ReadLdSoConf("/etc/ld.so.conf")) {
        AddUnique(directories, std::move(folder));
    }
    for (const char* folder : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"}) {
        AddUnique(directories, folder);
    }
    return directories;
}

std::string FindFileInDirectories(std::string_view FileName, const std::vector<std::string>& Directories) {
    if (FileName.empty()) {
        return {};
    }
    // A name with a slash is a path, looked at directly and never joined to a folder.
    if (FileName.find('/') != std::string_view::npos) {
        return IsRegularFile(std::string(FileName)) ? std::string(FileName) : std::string();
    }
    for (const auto& folder : Directories) {
        std::string candidate = folder + "/" + std::string(FileName);
        // stat follows symbolic links, so a link to a regular file counts as found.
        if (IsRegularFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::string FindOnLoaderPath(std::string_view FileName) {
    return FindFileInDirectories(FileName, LoaderSearchDirectories());
}
