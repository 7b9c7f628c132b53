/*
 * Answers questions about the system and about single files through POSIX calls: version names
 * come from a name table or from the running system's description, and the file helpers test
 * emptiness, pick a free name, append bytes, read modification times and rebuild paths. Failures
 * are handled per helper: the writers throw std::system_error carrying the errno of the failed
 * call, while the readers fall back to false, 0 or an empty text. No state is kept between calls.
 */
#include "systools/SysInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/FileVersion.h"
#include "platform/LoaderSearch.h"
#include "platform/OsInfo.h"
#include "platform/UniqueFd.h"

namespace {

// Its size is also the only non-zero file size that IsFileEmpty can report as empty.
constexpr unsigned char Utf8Bom[] = {0xEF, 0xBB, 0xBF};

bool FileExists(const std::string& FileName) {
    // lstat does not follow links, so a dangling symbolic link still counts as a taken name in
    // UniqueFileName.
    struct stat info {};
    return lstat(FileName.c_str(), &info) == 0;
}

[[noreturn]] void ThrowFileError(const std::string& Action, const std::string& FileName) {
    // errno must still hold the failed call's code here, so nothing that could change it may run
    // between that call and this throw.
    throw std::system_error(errno, std::generic_category(), Action + " " + FileName);
}

// The extension starts at the last "." of the name part, as long as it is not the name's first character.
std::size_t ExtensionStart(std::string_view FileName) {
    // Example: in "/tmp/a.b/c" the name starts at 9 and the only dot is at 6, inside a folder, so
    // the full size is returned and there is no extension; for ".profile" the dot is the name's
    // first character, so it is not an extension either.
    const std::size_t name_start = FileName.rfind('/') == std::string_view::npos ? 0 : FileName.rfind('/') + 1;
    const std::size_t dot = FileName.rfind('.');
    return dot == std::string_view::npos || dot <= name_start ? FileName.size() : dot;
}

} // namespace

std::string WindowsVersionName(int Major, int Minor) {
    struct TName {
        int Major;
        int Minor;
        const char* Name;
    };
    static constexpr TName names[] = {{5, 0, "Windows 2000"}, {5, 1, "Windows XP"}, {5, 2, "Windows XP64"},
                                      {6, 0, "Vista"},        {6, 1, "Windows 7"},  {6, 2, "Windows 8"},
                                      {6, 3, "Windows 8.1"}};
    // Every 10.x gives the same name; the minor number is not looked at.
    if (Major == 10) {
        return "Windows 10";
    }
    if (Major == 5 || Major == 6) {
        for (const auto& name : names) {
            if (name.Major == Major && name.Minor == Minor) {
                return name.Name;
            }
        }
        // A 5.x or 6.x pair missing from the table, such as 6.4, gives an empty name.
        return {};
    }
    // Other majors print as numbers: 11 and 0 give "11.0".
    return std::to_string(Major) + "." + std::to_string(Minor);
}

std::string FormatOSVersionName(const TOSVersionNumbers& Version) {
    // Example: 6.1, build 7601 and service pack "Service Pack 1" give "Windows 7 Build 7601
    // (Service Pack 1)"; an empty name leaves the text starting with " Build".
    std::string text = WindowsVersionName(Version.Major, Version.Minor) + " Build " + std::to_string(Version.Build);
    if (!Version.ServicePack.empty()) {
        text += " (" + Version.ServicePack + ")";
    }
    return text;
}

std::string FormatOSVersionText(std::string_view VersionName, bool Is64) {
    return std::string(VersionName) + (Is64 ? " 64-bit" : " 32-bit");
}

std::string OSVersionName() {
    const TOsDescription os = ReadOsDescription();
    std::string kernel = os.KernelName;
    if (!os.KernelRelease.empty()) {
        // The space goes in only between two non-empty parts, so a missing kernel name leaves no
        // leading blank.
        kernel += (kernel.empty() ? "" : " ") + os.KernelRelease;
    }
    if (os.Distribution.empty()) {
        return kernel;
    }
    // When both the distribution and the kernel parts are empty, the result is empty.
    return kernel.empty() ? os.Distribution : os.Distribution + " " + kernel;
}

std::string OSVersionText() {
    return FormatOSVersionText(OSVersionName(), IsWindows64());
}

bool IsWindows64() {
    return MachineWordSize(ReadOsDescription().Machine) == 64;
}

std::string GetFileVersion(const std::string& FileName) {
    return ReadFileVersion(FileName);
}

bool IsFileEmpty(const std::string& FileName) {
    const TUniqueFd file(open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        // Only a missing file or folder counts as empty; any other open failure, such as a
        // permission error, answers false.
        return errno == ENOENT || errno == ENOTDIR;
    }
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) {
        return false;
    }
    if (info.st_size == 0) {
        return true;
    }
    if (info.st_size != sizeof Utf8Bom) {
        return false;
    }
    unsigned char head[sizeof Utf8Bom] = {};
    // A short or failed read answers false, as does any three-byte file whose bytes differ from
    // the mark.
    return pread(file.Get(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::equal(std::begin(head), std::end(head), std::begin(Utf8Bom));
}

std::string UniqueFileName(const std::string& FileName) {
    const std::size_t ext = ExtensionStart(FileName);
    const std::string stem = FileName.substr(0, ext);
    const std::string extension = FileName.substr(ext);
    std::string candidate = FileName;
    // Each try rebuilds from the stem, so "log.txt" leads to "log_1.txt", then "log_2.txt", never
    // "log_1_2.txt"; the extension keeps its dot.
    for (unsigned long n = 1; FileExists(candidate); ++n) {
        candidate = stem;
        candidate.append("_").append(std::to_string(n)).append(extension);
    }
    return candidate;
}

void AppendToFile(const std::string& FileName, const void* Buffer, std::size_t Count, bool Recreate) {
    // A file that is already missing is no error when recreating.
    if (Recreate && unlink(FileName.c_str()) != 0 && errno != ENOENT) {
        ThrowFileError("Cannot delete", FileName);
    }
    const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
    if (!folder.empty()) {
        // Existing folders are left as they are; a failure here throws before the file is opened.
        std::filesystem::create_directories(folder);
    }
    // O_APPEND puts every write at the current end of file; the 0600 mode applies only when the
    // file is created here, and an existing file keeps its permissions.
    const TUniqueFd file(open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (file.Get() < 0) {
        ThrowFileError("Cannot open", FileName);
    }
    const char* bytes = static_cast<const char*>(Buffer);
    std::size_t done = 0;
    // write may store fewer bytes than asked, so the loop resumes after the stored part, and a
    // call interrupted with EINTR is repeated; a Count of 0 still creates the file.
    while (done < Count) {
        const ssize_t written = write(file.Get(), bytes + done, Count - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowFileError("Cannot write", FileName);
        }
        done += static_cast<std::size_t>(written);
    }
}

void AppendLineToFile(const std::string& FileName, std::string_view Text) {
    std::string line(Text);
    // The line ends with CR LF whatever the platform.
    line += "\r\n";
    AppendToFile(FileName, line.data(), line.size(), false);
}

TDateTime FileModifiedTime(const std::string& FileName) {
    struct stat info {};
    if (stat(FileName.c_str(), &info) != 0) {
        return 0;
    }
    using namespace std::chrono;
    // Seconds and nanoseconds are added first; the cast then truncates to the system clock's
    // resolution.
    const auto since_epoch = seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec);
    try {
        return ToDateTime(system_clock::time_point(duration_cast<system_clock::duration>(since_epoch)));
    } catch (const std::exception&) {
        return 0; // a time stamp outside the calendar the date-time value covers
    }
}

std::string FindFileOnPath(const std::string& FileName) {
    try {
        // Any std::exception from the search gives an empty result, the same as not finding the
        // file.
        return FindOnLoaderPath(FileName);
    } catch (const std::exception&) {
        return {};
    }
}

std::string ChangeFilePath(std::string_view FileName, std::string_view Folder) {
    const std::size_t slash = FileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? FileName : FileName.substr(slash + 1);
    std::string path(Folder);
    // Example: "logs/app.txt" into "/var/out" gives "/var/out/app.txt"; an empty Folder gives
    // "/app.txt".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + std::string(name);
}
