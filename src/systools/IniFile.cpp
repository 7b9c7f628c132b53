/*
 * Holds an INI file as one TLine per physical line, keeping each line's raw text beside its parsed
 * section, key and value, so comments and unparsed lines are written back unchanged. The
 * constructors read the text (a missing file reads as empty) and Parse fills FLines. Lookups scan
 * FLines linearly and ignore ASCII case; the first header of a name and the first matching key
 * under it win. Writes either edit a line in place or insert new lines at the end of a section.
 * Text joins the raw lines, and UpdateFile writes that text through a temporary file renamed over
 * the target.
 */
#include "systools/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/UniqueFd.h"
#include "systools/AsciiText.h"

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Removes the temporary file unless it was renamed into place.
class TTempFile {
public:
    explicit TTempFile(std::string Path) : FPath(std::move(Path)) {}
    ~TTempFile() {
        if (!FPath.empty()) {
            unlink(FPath.c_str());
        }
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    // Clearing FPath makes the destructor skip the unlink; it is called once the rename has
    // succeeded.
    void Keep() { FPath.clear(); }

private:
    std::string FPath;
};

// Reports Error as a std::system_error in the generic (errno) category, with a message made of
// Action, a blank and FileName.
[[noreturn]] void ThrowFileError(int Error, const std::string& Action, const std::string& FileName) {
    throw std::system_error(Error, std::generic_category(), Action + " " + FileName);
}

// Cuts only spaces and tabs from both ends: "  a b\t" gives "a b", and a text of only blanks gives
// an empty view.
std::string_view Trim(std::string_view Text) {
    const std::size_t first = Text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// NUL is checked apart from Forbidden because a string literal cannot carry it inside the
// character set; any hit throws std::invalid_argument quoting the text.
void CheckText(std::string_view Text, std::string_view Forbidden, const char* What) {
    if (Text.find_first_of(Forbidden) != std::string_view::npos || Text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument(std::string("INI ") + What +
                                    " contains a character that cannot be stored: " + std::string(Text));
    }
}

void CheckSection(std::string_view Section) {
    CheckText(Section, "\r\n]", "section name");
}

// Beyond the forbidden characters, the key must be non-empty, equal its trimmed form and not start
// with '[', ';' or '#'. Parse trims keys and reads lines starting with those characters as headers
// or comments, so such a key could not be found again.
void CheckKey(std::string_view Ident) {
    CheckText(Ident, "\r\n=", "key");
    const std::string_view key = Trim(Ident);
    if (key.empty() || key != Ident || key[0] == '[' || key[0] == ';' || key[0] == '#') {
        throw std::invalid_argument("INI key is empty or cannot be read back: " + std::string(Ident));
    }
}

// Reads in 64 KiB chunks until read returns 0, retrying on EINTR; a file that does not exist
// (ENOENT) yields an empty text, and any other failure throws.
std::string ReadWholeFile(const std::string& FileName) {
    const TUniqueFd file(open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        ThrowFileError(errno, "Cannot open", FileName);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowFileError(errno, "Cannot read", FileName);
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// write may take only part of the text, so the loop drops what was written and repeats; EINTR
// retries, other errors throw.
void WriteAll(int Fd, std::string_view Text, const std::string& FileName) {
    while (!Text.empty()) {
        const ssize_t written = write(Fd, Text.data(), Text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowFileError(errno, "Cannot write", FileName);
        }
        Text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {
    Parse(ReadWholeFile(FFileName));
}

TIniFile::TIniFile(std::string FileName, std::string_view Text) : FFileName(std::move(FileName)) {
    Parse(Text);
}

void TIniFile::Parse(std::string_view Text) {
    // A leading UTF-8 byte order mark is remembered in FHasBom and stripped so it is not part of
    // the first line; Text puts it back.
    if (Text.substr(0, Utf8Bom.size()) == Utf8Bom) {
        FHasBom = true;
        Text.remove_prefix(Utf8Bom.size());
    }
    std::string current_section;
    std::size_t start = 0;
    while (start < Text.size()) {
        // Lines end with CR LF, LF or a lone CR.
        std::size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = Text.size();
        }
        const std::string_view raw = Text.substr(start, end - start);
        // Steps over CR LF as one line end, and over a lone CR or LF as one. At the end of the
        // text start passes Text.size() and the loop stops, so "a\n" gives the single line "a"
        // while "a\n\n" gives "a" and "".
        start = end + (Text.substr(end, 2) == "\r\n" ? 2 : 1);
        TLine line;
        line.Raw = std::string(raw);
        const std::string_view content = Trim(raw);
        // A header is any trimmed line in brackets, with its name trimmed again: "[ Main ]" names
        // section "Main", and the lines that follow belong to it.
        if (content.size() >= 2 && content.front() == '[' && content.back() == ']') {
            line.IsSection = true;
            line.Section = std::string(Trim(content.substr(1, content.size() - 2)));
            current_section = line.Section;
        } else if (!content.empty() && content[0] != ';' && content[0] != '#' && content.find('=') != 0 &&
                   content.find('=') != std::string_view::npos) {
            // Key lines need a '=' that is not their first character and must not start with ';'
            // or '#'. The split is at the first '=', so "a = b=c" gives key "a" and value "b=c".
            const std::size_t equals = content.find('=');
            line.IsKey = true;
            line.Section = current_section;
            line.Key = std::string(Trim(content.substr(0, equals)));
            line.Value = std::string(Trim(content.substr(equals + 1)));
        } else {
            // Comments, blank lines and anything else are kept only for their raw text, tagged
            // with the current section.
            line.Section = current_section;
        }
        FLines.push_back(std::move(line));
    }
}

std::ptrdiff_t TIniFile::FindSection(std::string_view Section) const {
    // The name is trimmed and compared without regard to case; only the first matching header is
    // returned, so a later header with the same name is never found.
    Section = Trim(Section);
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].IsSection && SameText(FLines[i].Section, Section)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

std::ptrdiff_t TIniFile::FindKey(std::string_view Section, std::string_view Ident) const {
    const std::string_view key = Trim(Ident);
    const std::ptrdiff_t header = FindSection(Section);
    if (header < 0 || key.empty()) {
        return -1;
    }
    // Searches only from the header up to the next header of any name, so keys under a repeated
    // header of the same section are not seen.
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < FLines.size() && !FLines[i].IsSection; ++i) {
        if (FLines[i].IsKey && SameText(FLines[i].Key, key)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// The index just after the section's last key line (blank lines and comments after it stay below).
std::size_t TIniFile::SectionEnd(std::size_t SectionLine) const {
    // Example: for lines "[s]", "a=1", ";c", "b=2", "" with the header at 0, the result is 4. A
    // new key then goes after "b=2" and before the blank line; a section without keys gives header
    // + 1.
    std::size_t end = SectionLine + 1;
    for (std::size_t i = SectionLine + 1; i < FLines.size() && !FLines[i].IsSection; ++i) {
        if (FLines[i].IsKey) {
            end = i + 1;
        }
    }
    return end;
}

bool TIniFile::SectionExists(std::string_view Section) const {
    return FindSection(Section) >= 0;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
    return FindKey(Section, Ident) >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> sections;
    for (const auto& line : FLines) {
        // A header is listed only when FindSection returns its own index, so each name appears
        // once, in the spelling and order of its first header.
        if (line.IsSection && FindSection(line.Section) == &line - FLines.data()) {
            sections.push_back(line.Section);
        }
    }
    return sections;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
    std::vector<std::string> keys;
    const std::ptrdiff_t header = FindSection(Section);
    if (header < 0) {
        return keys;
    }
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < FLines.size() && !FLines[i].IsSection; ++i) {
        // Likewise a key is listed only when it is the line FindKey would return, which drops
        // later duplicates of a key in the same block.
        if (FLines[i].IsKey && FindKey(Section, FLines[i].Key) == static_cast<std::ptrdiff_t>(i)) {
            keys.push_back(FLines[i].Key);
        }
    }
    return keys;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const {
    const std::ptrdiff_t index = FindKey(Section, Ident);
    if (index < 0) {
        return std::string(Default);
    }
    const std::string& value = FLines[static_cast<std::size_t>(index)].Value;
    // Strips one pair of quotes only when there are at least two characters and both ends hold the
    // same quote character: "\"x\"" gives x, while "'x\"" stays as is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default) const {
    const std::string text = ReadString(Section, Ident, "");
    std::string_view digits = Trim(text);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // A second sign is rejected here because from_chars accepts a minus for a signed type, which
    // would otherwise let "--5" through.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') {
        return Default;
    }
    std::int64_t magnitude = 0;
    // The magnitude is parsed as a 64-bit number and the whole text must be used; overflow,
    // trailing text or a bad digit all give Default. Example: "$FF" gives 255 and "-0x10" gives
    // -16.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return Default;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The range is checked after the sign is applied, so "-2147483648" is accepted while
    // "2147483648" gives Default.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return Default;
    }
    return static_cast<std::int32_t>(value);
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
    const std::string text = ReadString(Section, Ident, "");
    // Only the first character counts: "1" and "10" read as true, "0" and "true" as false; a
    // missing key reads as "" and gives Default.
    return text.empty() ? Default : text[0] == '1';
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
    // All three checks run before anything changes, so a rejected call leaves the lines as they
    // were.
    CheckSection(Section);
    CheckKey(Ident);
    CheckText(Value, "\r\n", "value");
    const std::ptrdiff_t index = FindKey(Section, Ident);
    if (index >= 0) {
        TLine& line = FLines[static_cast<std::size_t>(index)];
        // An existing key keeps its spelling from the file. Its raw line is rebuilt as Key=Value
        // with the untrimmed Value, dropping any blanks that stood around '='.
        line.Value = std::string(Trim(Value));
        line.Raw = line.Key + "=" + std::string(Value);
        return;
    }
    std::ptrdiff_t header = FindSection(Section);
    if (header < 0) {
        // A new section goes at the end, after one blank separator line unless the file is empty
        // or already ends with a blank line; the separator takes the section of the line before
        // it.
        if (!FLines.empty() && !Trim(FLines.back().Raw).empty()) {
            FLines.push_back(TLine{"", FLines.back().Section, "", "", false, false});
        }
        const std::string name(Trim(Section));
        FLines.push_back(TLine{"[" + name + "]", name, "", "", true, false});
        header = static_cast<std::ptrdiff_t>(FLines.size() - 1);
    }
    // The name is taken from the header line, so the new key line records the section as spelled
    // in the file rather than as passed.
    const std::string section = FLines[static_cast<std::size_t>(header)].Section;
    TLine line{std::string(Ident) + "=" + std::string(Value),
               section,
               std::string(Ident),
               std::string(Trim(Value)),
               false,
               true};
    // Inserting at SectionEnd keeps the new key with the section's other keys, above the comments
    // and blank lines that follow them.
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(static_cast<std::size_t>(header))),
                  std::move(line));
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
    // Repeats the lookup after each erase, removing every line of that key within the first
    // header's block.
    for (std::ptrdiff_t index = FindKey(Section, Ident); index >= 0; index = FindKey(Section, Ident)) {
        FLines.erase(FLines.begin() + index);
    }
}

void TIniFile::EraseSection(std::string_view Section) {
    // Each pass removes a header with all lines up to the next header, comments and blanks
    // included, and repeats until no header of that name is left.
    for (std::ptrdiff_t header = FindSection(Section); header >= 0; header = FindSection(Section)) {
        auto first = FLines.begin() + header;
        auto last = first + 1;
        while (last != FLines.end() && !last->IsSection) {
            ++last;
        }
        FLines.erase(first, last);
    }
}

std::string TIniFile::Text() const {
    std::string text(FHasBom ? Utf8Bom : std::string_view());
    for (const auto& line : FLines) {
        // Every line ends with LF, so CR LF or CR line ends read in come out as LF, and a last
        // line without a line end gains one.
        text += line.Raw;
        text += '\n';
    }
    return text;
}

void TIniFile::UpdateFile() const {
    const std::filesystem::path path(FFileName);
    // create_directories may throw std::filesystem::filesystem_error, which derives from
    // std::system_error. The temporary file lies in the target's folder, so the rename replaces
    // the target in one step on the same file system.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::create_directories(folder);
    std::string temp_name = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp replaces the X's of temp_name in place, which is why the name is passed as mutable
    // data. temp is created only after that call succeeds, so each later failure unlinks the
    // partial file.
    TUniqueFd file(mkostemp(temp_name.data(), O_CLOEXEC));
    if (file.Get() < 0) {
        ThrowFileError(errno, "Cannot create a temporary file beside", FFileName);
    }
    TTempFile temp(temp_name);
    if (fchmod(file.Get(), 0600) != 0) {
        ThrowFileError(errno, "Cannot set the permissions of", temp_name);
    }
    WriteAll(file.Get(), Text(), temp_name);
    if (fsync(file.Get()) != 0) {
        ThrowFileError(errno, "Cannot flush", temp_name);
    }
    // Closing is checked here because a failed close can mean the data were not written; the
    // rename runs only when every step before it succeeded.
    if (close(file.Release()) != 0) {
        ThrowFileError(errno, "Cannot close", temp_name);
    }
    if (rename(temp_name.c_str(), FFileName.c_str()) != 0) {
        ThrowFileError(errno, "Cannot replace", FFileName);
    }
    temp.Keep();
    // The rename itself is only durable once the folder is flushed.
    const TUniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        // A failure to open or flush the folder is not reported, since the new file is already in
        // place by then.
        fsync(dir.Get());
    }
}
