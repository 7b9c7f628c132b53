#pragma once

#include <string>
#include <string_view>

// The version record our build places into an ELF section of a program or library.
constexpr std::string_view VersionSectionName = ".orvane_version";
// The record: this marker, then the FileVersion text, then a NUL.
constexpr std::string_view VersionRecordMarker = "OrvaneFileVersion=";

// The FileVersion of the record in the ELF file; "0.0.0.0" when the file has none or cannot be read.
std::string ReadFileVersion(const std::string& FileName);
// The same, over the bytes of an ELF file in memory.
std::string ReadFileVersionFromImage(std::string_view Image);
