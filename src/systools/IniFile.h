#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An INI file held in memory: sections in brackets, key=value lines. Sections and keys match without regard
// to ASCII case; comments and lines it does not understand are kept as they are when the file is written back.
// Not thread-safe: one owner.
class TIniFile {
public:
    // Reads the file; a missing file reads as empty. Throws std::system_error when it exists but cannot be read.
    explicit TIniFile(std::string FileName);
    // Over Text, as if read from FileName (which UpdateFile then writes).
    TIniFile(std::string FileName, std::string_view Text);

    const std::string& FileName() const { return FFileName; }

    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Ident) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view Section) const;

    // The value without surrounding blanks; a value quoted with matching " or ' loses the quotes.
    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    // Decimal (or $hex/0x hex); Default when missing or not a 32-bit integer.
    std::int32_t ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default) const;
    // True exactly when the value starts with "1"; Default when missing or empty.
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;

    // Throw std::invalid_argument for names or values that would break the line structure (line breaks, NUL,
    // "]" in a section name, "=" in a key).
    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
    void WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value);
    void WriteBool(std::string_view Section, std::string_view Ident, bool Value);
    void DeleteKey(std::string_view Section, std::string_view Ident);
    void EraseSection(std::string_view Section);

    // Replaces the file at once (temporary file in the same folder, flushed, renamed), readable by the user only;
    // creates the folder. Throws std::system_error on failure, leaving the old file as it was.
    void UpdateFile() const;
    // The text UpdateFile writes.
    std::string Text() const;

private:
    struct TLine {
        std::string Raw;     // the line as read or written, without its line end
        std::string Section; // section header name, or empty
        std::string Key;     // key of a key=value line, or empty
        std::string Value;   // raw value (blanks trimmed)
        bool IsSection = false;
        bool IsKey = false;
    };

    void Parse(std::string_view Text);
    std::ptrdiff_t FindSection(std::string_view Section) const;
    std::ptrdiff_t FindKey(std::string_view Section, std::string_view Ident) const;
    std::size_t SectionEnd(std::size_t SectionLine) const;

    std::string FFileName;
    std::vector<TLine> FLines;
    bool FHasBom = false;
};
