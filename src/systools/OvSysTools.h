#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "systools/VarRec.h"

// Shared helpers: configuration variables, the program's ini file, module paths and small text cutters.
// Stateless; every function may be called from any thread.

// The configuration variables, written in a text as %Name% or %Name|Format%.
enum TConfigVarParam : int {
    cvpPID,
    cvpDate,
    cvpTime,
    cvpDateTime,
    cvpExeName,
    cvpMachineName,
    cvpLibName,
    cvpFullExeName,
    cvpFullLibName,
    cvpDocuments,
    cvpLibrary,
    cvpPublic,
    cvpDownloads,
};
constexpr int ConfigVarParamCount = cvpDownloads + 1;

// The member name, e.g. "cvpPID".
std::string_view ConfigVarParamName(TConfigVarParam Param);

// Replaces every %Name% / %Name|Format% in Text; unknown or undefined names stay as written.
std::string ExpandConfigVars(std::string_view Text);
// %NAME% environment references with the Windows rules; Temp/TMP and AppData name the user's folders.
std::string ExpandEnvVars(std::string_view Text);

// Full path of a module loaded with dlopen (nullptr: the program itself), or empty.
std::string ModuleFileName(void* Handle);
std::string ExeFullName();
// Path of the module that contains this code.
std::string LibFullName();
// Full path of an already loaded module of that name (nothing is loaded), or empty.
std::string ModuleFileNameOf(const std::string& ModuleName);
std::string MachineName();

// One value of an INI file; Default when the file, section or key is missing or unreadable.
std::string ReadIniString(const std::string& FileName, std::string_view Section, std::string_view Ident,
                          std::string_view Default);
// The program's ini file: beside the program when it exists there, else in %AppData%/Orvane/OrvanePlugin.
std::string GetIniFileName();

std::string VarRecToString(const TVarRec& V);
// Throws EVariantTypeCastError for a type that has no text.
std::string VariantToString(const TVariant& V);
// The runtime's general float format, e.g. "0.1", "1E20".
std::string FloatToStr(long double Value, int Precision = 15);
std::string CurrToStr(TCurrency Value);

// S with Prefix before each Delimiter-ended segment; none after a Delimiter that ends S.
std::string IndentLines(std::string_view S, std::string_view Prefix, std::string_view Delimiter);
// Token := S up to the first Delimiter, S := the rest after it (or Token := S, S := "").
void SplitToken(std::string& S, std::string_view Delimiter, std::string& Token);
// From StartPos (1-based) on: Value := the text between StartMark and StopMark; StartPos := first character
// after StartMark, StopPos := last character before StopMark (0 when a mark is missing).
void ExtractBetween(std::string_view S, std::string_view StartMark, std::string_view StopMark, std::string& Value,
                    std::size_t& StopPos, std::size_t& StartPos);
// 1-based position of Sub in S from Offset on, ignoring ASCII case; 0 when absent.
std::size_t PosText(std::string_view Sub, std::string_view S, std::size_t Offset);
