#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "systools/DateTime.h"

// System, version and file facts. Stateless; every function may be called from any thread.

// The version numbers a system reports, as the version name table reads them.
struct TOSVersionNumbers {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    std::string ServicePack;
};

// The Windows name table: "Windows 8.1" for 6.3, empty for other 5.x/6.x, "%d.%d" for unknown majors.
std::string WindowsVersionName(int Major, int Minor);
// Name + " Build " + build, then " (" + service pack + ")" when there is one.
std::string FormatOSVersionName(const TOSVersionNumbers& Version);
// "<name> <bits>-bit".
std::string FormatOSVersionText(std::string_view VersionName, bool Is64);

// This system: distribution and kernel, e.g. "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64".
std::string OSVersionName();
// OSVersionName + " 64-bit" or " 32-bit".
std::string OSVersionText();
// True when the machine has a 64-bit word.
bool IsWindows64();

// The FileVersion of the version record our build embeds in a program or library; "0.0.0.0" when unreadable.
std::string GetFileVersion(const std::string& FileName);

// True when the file is missing, has size 0, or holds exactly the UTF-8 byte order mark.
bool IsFileEmpty(const std::string& FileName);
// FileName, or the first free of name_1.ext, name_2.ext, ...
std::string UniqueFileName(const std::string& FileName);
// Appends Count bytes (deleting the file first when Recreate); creates the missing folders and a new file
// readable by the user only. Throws std::system_error on failure.
void AppendToFile(const std::string& FileName, const void* Buffer, std::size_t Count, bool Recreate);
// Appends Text and CR LF.
void AppendLineToFile(const std::string& FileName, std::string_view Text);
// Last modification as a local date-time (links followed); 0 when unreadable.
TDateTime FileModifiedTime(const std::string& FileName);
// Full path of a library file on the dynamic loader's search path, or empty.
std::string FindFileOnPath(const std::string& FileName);
// Folder with a trailing "/" + the file-name part of FileName.
std::string ChangeFilePath(std::string_view FileName, std::string_view Folder);
