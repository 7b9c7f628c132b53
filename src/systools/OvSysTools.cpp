/*
 * Expands configuration variables in a text. ExpandConfigVars cuts out each %Name% or
 * %Name|Format% and hands it to ConfigVarValue. ConfigVarValue looks the name up in the
 * member-name table and returns the process id, the current date or time, a module name or path,
 * or else the environment expansion of %Name%. Module paths come from platform lookups, with
 * surrounding blanks and control characters removed. The ini helpers locate and read the program's
 * settings file without throwing.
 */
#include "systools/OvSysTools.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/Environment.h"
#include "platform/ProcessInfo.h"
#include "systools/DateTime.h"
#include "systools/IniFile.h"

#include "systools/AsciiText.h"

namespace {

// Indexed by TConfigVarParam, so the order must follow the enum; FindConfigVarParam's index is
// switched on as an enum value in ConfigVarValue.
constexpr std::array<std::string_view, ConfigVarParamCount> ConfigVarParamNames = {
    "cvpPID",         "cvpDate",        "cvpTime",      "cvpDateTime", "cvpExeName", "cvpMachineName", "cvpLibName",
    "cvpFullExeName", "cvpFullLibName", "cvpDocuments", "cvpLibrary",  "cvpPublic",  "cvpDownloads"};

// The member whose name is "cvp" + Name; -1 for none.
int FindConfigVarParam(std::string_view Name) {
    for (int i = 0; i < ConfigVarParamCount; ++i) {
        const std::string_view member = ConfigVarParamNames[static_cast<std::size_t>(i)];
        // Drops the "cvp" prefix before comparing, so "pid" and "PID" both find cvpPID.
        if (SameText(member.substr(3), Name)) {
            return i;
        }
    }
    return -1;
}

std::string_view NamePart(std::string_view Path) {
    const std::size_t slash = Path.rfind('/');
    return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}

std::string_view WithoutExtension(std::string_view FileName) {
    const std::string_view name = NamePart(FileName);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 does not start an extension: ".profile" stays whole, while "prog.bin"
    // gives "prog".
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// "Dir" takes the folder of the path; "Dir\" or "Dir/" keeps a trailing delimiter on it.
std::string ApplyDirFormat(const std::string& Path, std::string_view Format) {
    if (Format.size() < 3 || !SameText(Format.substr(0, 3), "Dir")) {
        return Path;
    }
    const std::size_t slash = Path.rfind('/');
    // Example: "/opt/app/prog" with "Dir" gives "/opt/app", and with "Dir/" or "Dir\" gives
    // "/opt/app/"; a root folder "/" keeps its slash in both cases.
    std::string folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
    const bool keep_delimiter = Format.size() > 3 && (Format[3] == '\\' || Format[3] == '/');
    if (keep_delimiter) {
        if (folder.empty() || folder.back() != '/') {
            folder += '/';
        }
    } else if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string FormatNow(std::string_view Format, std::string_view Default) {
    return FormatDateTime(Format.empty() ? Default : Format, Now());
}

std::string ConfigVarValue(std::string_view Body) {
    const std::size_t bar = Body.find('|');
    const std::string_view name = Body.substr(0, bar);
    // The format is everything after the first '|', or empty when there is none, which makes
    // FormatNow fall back to the default pattern.
    const std::string_view format = bar == std::string_view::npos ? std::string_view() : Body.substr(bar + 1);
    switch (FindConfigVarParam(name)) {
    case cvpPID:
        return std::to_string(ProcessId());
    case cvpDate:
        return FormatNow(format, "yyyymmdd");
    case cvpTime:
        return FormatNow(format, "hhnnss");
    case cvpDateTime:
        return FormatNow(format, "yyyymmdd_hhnnss");
    case cvpExeName:
        return std::string(WithoutExtension(ExeFullName()));
    case cvpMachineName:
        return MachineName();
    case cvpLibName:
        return std::string(WithoutExtension(LibFullName()));
    case cvpFullExeName:
        return ApplyDirFormat(ExeFullName(), format);
    case cvpFullLibName:
        return ApplyDirFormat(LibFullName(), format);
    default:
        // Names not handled above, including unknown ones and the remaining members of the enum,
        // are passed on as an environment reference.
        return ExpandEnvVars("%" + std::string(name) + "%");
    }
}

// Blanks and control characters around a path are not part of it.
std::string TrimControl(std::string Text) {
    // The comparison is unsigned, so only bytes up to the blank count; bytes from 128 upward are
    // kept.
    const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!Text.empty() && is_blank(Text.back())) {
        Text.pop_back();
    }
    std::size_t first = 0;
    while (first < Text.size() && is_blank(Text[first])) {
        ++first;
    }
    return Text.substr(first);
}

} // namespace

std::string_view ConfigVarParamName(TConfigVarParam Param) {
    return Param >= 0 && Param < ConfigVarParamCount ? ConfigVarParamNames[static_cast<std::size_t>(Param)]
                                                     : std::string_view();
}

std::string ExpandConfigVars(std::string_view Text) {
    std::string result;
    result.reserve(Text.size());
    std::string variable;
    bool open = false;
    // Between two percent signs, characters gather in variable, which starts with "%" so that an
    // unclosed reference is appended unchanged at the end. Example: "log_%PID%.txt" becomes
    // "log_", then the process id, then ".txt".
    for (const char c : Text) {
        if (c != '%') {
            (open ? variable : result) += c;
        } else if (!open) {
            open = true;
            variable = "%";
        } else {
            result += ConfigVarValue(std::string_view(variable).substr(1));
            variable.clear();
            open = false;
        }
    }
    result += variable;
    return result;
}

std::string ExpandEnvVars(std::string_view Text) {
    return ExpandEnvironmentStrings(Text);
}

std::string ModuleFileName(void* Handle) {
    return TrimControl(ModulePathOfHandle(Handle));
}

std::string ExeFullName() {
    return ModuleFileName(nullptr);
}

std::string LibFullName() {
    // The address of this function-local static lies in this module, so the lookup names the
    // module holding this code rather than the program.
    static const int code_marker = 0;
    return TrimControl(ModulePathOfAddress(&code_marker));
}

std::string ModuleFileNameOf(const std::string& ModuleName) {
    return TrimControl(LoadedModulePath(ModuleName));
}

std::string MachineName() {
    return HostName();
}

std::string ReadIniString(const std::string& FileName, std::string_view Section, std::string_view Ident,
                          std::string_view Default) {
    // Any std::exception from opening or parsing the file, such as std::system_error, gives
    // Default; the file is read again on each call.
    try {
        const TIniFile ini(FileName);
        return ini.ReadString(Section, Ident, Default);
    } catch (const std::exception&) {
        return std::string(Default);
    }
}

std::string GetIniFileName() {
    const std::string program = LibFullName();
    const std::string_view stem = WithoutExtension(program);
    // Example: "/opt/app/libtool.so" is looked for as "/opt/app/libtool.ini"; is_regular_file
    // reports errors through error instead of throwing.
    std::string beside = program.substr(0, program.size() - NamePart(program).size());
    beside.append(stem).append(".ini");
    std::error_code error;
    if (!program.empty() && std::filesystem::is_regular_file(beside, error)) {
        return beside;
    }
    return ExpandConfigVars("%AppData%/Orvane/OrvanePlugin") + "/" + std::string(stem) + ".ini";
}
