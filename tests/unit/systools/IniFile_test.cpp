/*
 * Checks TIniFile, which reads a settings file once when constructed and answers case-insensitive
 * section and key lookups from the lines it holds. Writes change only those held lines until
 * UpdateFile stores them. A missing file reads as empty and is not created. UpdateFile creates the
 * folders, gives the file mode 0600 and leaves no temporary file behind, even when it fails. Text
 * returns the held lines with plain newlines, and unknown or malformed lines are kept as they
 * were.
 */
#include "systools/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

class IniFile : public ::testing::Test {
protected:
    // Declared before Path, so it is constructed first and Path can be built from it.
    TTempFolder Folder;
    std::string Path = Folder / "settings.ini";
};

TEST_F(IniFile, MissingFileReadsAsEmptyAndIsNotCreated) {
    const TIniFile ini(Path);
    EXPECT_FALSE(ini.SectionExists("Server"));
    EXPECT_EQ(ini.ReadString("Server", "Domains", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("Server", "IdleTime", 300), 300);
    EXPECT_TRUE(ini.ReadBool("Server", "ProxyMonitor", true));
    EXPECT_FALSE(std::filesystem::exists(Path));
}

TEST_F(IniFile, SectionsAndKeysIgnoreCase) {
    Folder.Write("settings.ini", "[Server]\nIdleTime=60\n[server_http]\n  Port  =  8080  \n");
    const TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("SERVER", "idletime", 0), 60);
    EXPECT_EQ(ini.ReadInteger("Server_HTTP", "PORT", 0), 8080);
    EXPECT_TRUE(ini.ValueExists("server", "IDLETIME"));
    // Sections and keys are listed with the spelling the file uses, in file order.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Server", "server_http"}));
    EXPECT_EQ(ini.ReadSection("SERVER_HTTP"), (std::vector<std::string>{"Port"}));
}

struct TTypedCase {
    const char* Value;
    std::int32_t Integer; // with default -1
    bool Boolean;         // with default true
    const char* Text;
};

void PrintTo(const TTypedCase& Case, std::ostream* Out) { *Out << ::testing::PrintToString(std::string(Case.Value)); }


class IniFileTyped : public ::testing::TestWithParam<TTypedCase> {};

TEST_P(IniFileTyped, EncodingsOfTheSettingsFile) {
    TTempFolder folder;
    // Each case writes a fresh file that holds one K line with the raw value.
    const TIniFile ini(folder.Write("t.ini", std::string("[S]\nK=") + GetParam().Value + "\n"));
    EXPECT_EQ(ini.ReadInteger("S", "K", -1), GetParam().Integer) << GetParam().Value;
    EXPECT_EQ(ini.ReadBool("S", "K", true), GetParam().Boolean) << GetParam().Value;
    EXPECT_EQ(ini.ReadString("S", "K", "?"), GetParam().Text) << GetParam().Value;
}

// The integer reads accept a sign, $ hex and 0x hex, but trailing text, a doubled sign or a value
// outside int32 give the default. In this table ReadBool gives the default only for an empty value
// and true only where the unquoted value starts with 1, so true and 10 differ. Matching quotes
// around the whole value are removed before any read, and a lone or mismatched quote stays.
INSTANTIATE_TEST_SUITE_P(Cases, IniFileTyped,
                         ::testing::Values(TTypedCase{"1", 1, true, "1"}, TTypedCase{"0", 0, false, "0"},
                                           TTypedCase{"", -1, true, ""}, // empty: the defaults
                                           TTypedCase{"10", 10, true, "10"}, TTypedCase{"true", -1, false, "true"},
                                           TTypedCase{"-42", -42, false, "-42"}, TTypedCase{"+7", 7, false, "+7"},
                                           TTypedCase{"$1F", 31, false, "$1F"}, TTypedCase{"0x10", 16, false, "0x10"},
                                           TTypedCase{"12abc", -1, true, "12abc"},
                                           TTypedCase{"2147483647", 2147483647, false, "2147483647"},
                                           TTypedCase{"2147483648", -1, false, "2147483648"},
                                           TTypedCase{"-2147483648", -2147483647 - 1, false, "-2147483648"},
                                           TTypedCase{"99999999999999999999", -1, false, "99999999999999999999"},
                                           TTypedCase{"--5", -1, false, "--5"},
                                           TTypedCase{"\"quoted text\"", -1, false, "quoted text"},
                                           TTypedCase{"'single'", -1, false, "single"},
                                           TTypedCase{"\"mixed'", -1, false, "\"mixed'"},
                                           TTypedCase{"\"", -1, false, "\""},
                                           TTypedCase{"\"1\"", 1, true, "1"}, TTypedCase{"a=b", -1, false, "a=b"}));

TEST_F(IniFile, WriteBackKeepsCommentsAndUnknownLines) {
    // The leading bytes, both comments, the key outside any section and the garbage line must all
    // survive the rewrite unchanged, while the CRLF ends become plain newlines.
    Folder.Write("settings.ini", "\xEF\xBB\xBF; written by hand\r\n"
                                 "top=level\r\n"
                                 "[Server]\r\n"
                                 "# a comment\r\n"
                                 "IdleTime=60\r\n"
                                 "garbage line\r\n"
                                 "\r\n"
                                 "[Log]\r\n"
                                 "FileName=x.log\r\n");
    TIniFile ini(Path);
    // Lower-case names update the existing IdleTime line in place and keep its spelling. A new key
    // goes after the section's last key line, before the garbage line, and a new section is
    // appended after a blank line.
    ini.WriteInteger("server", "idletime", 120);
    ini.WriteBool("Server", "ProxyMonitor", false);
    ini.WriteString("Server_HTTP", "Port", "11754");
    // Nothing reaches the disk before this call.
    ini.UpdateFile();
    EXPECT_EQ(TTempFolder::Read(Path), "\xEF\xBB\xBF; written by hand\n"
                                       "top=level\n"
                                       "[Server]\n"
                                       "# a comment\n"
                                       "IdleTime=120\n"
                                       "ProxyMonitor=0\n"
                                       "garbage line\n"
                                       "\n"
                                       "[Log]\n"
                                       "FileName=x.log\n"
                                       "\n"
                                       "[Server_HTTP]\n"
                                       "Port=11754\n");
    // Reading back shows that booleans are written as 0 and 1 and read again.
    const TIniFile again(Path);
    EXPECT_EQ(again.ReadInteger("Server", "IdleTime", 0), 120);
    EXPECT_FALSE(again.ReadBool("Server", "ProxyMonitor", true));
}

TEST_F(IniFile, FirstWriteCreatesThePrivateFileAndItsFolders) {
    // Neither folder exists yet.
    const std::string path = Folder / "Orvane/OrvanePlugin/host.ini";
    TIniFile ini(path);
    ini.WriteString("Server", "Domains", "a.example;b.example");
    ini.UpdateFile();
    EXPECT_EQ(TTempFolder::Read(path), "[Server]\nDomains=a.example;b.example\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / "Orvane/OrvanePlugin"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(IniFile, FailedReplaceRaisesAndLeavesNoTemporaryFile) {
    TIniFile ini(Path);
    ini.WriteString("S", "K", "new");
    // A non-empty folder where the file should be cannot be replaced, not even by root.
    std::filesystem::create_directories(Folder / "settings.ini/x");
    EXPECT_THROW(ini.UpdateFile(), std::system_error);
    // The obstacle is left as it was, and it stays the only entry in the folder, so any temporary
    // file was removed.
    EXPECT_TRUE(std::filesystem::is_directory(Folder / "settings.ini/x"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(IniFile, RefusesTextThatWouldBreakTheLines) {
    TIniFile ini(Path);
    // Each case would add or hide a line if written: a newline, a NUL, a bracket with a newline in
    // a section, an equals sign in a key, an empty key, or a key with a leading semicolon.
    EXPECT_THROW(ini.WriteString("S", "K", "a\nB=injected"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "K", std::string("a\0b", 3)), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S]\n[T", "K", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "K=x", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", ";K", "v"), std::invalid_argument);
    // An empty Text shows that no refused write left anything behind.
    EXPECT_EQ(ini.Text(), "");
}

TEST_F(IniFile, DuplicatesAndDeletes) {
    // [S] and [s] are the same section by case, but only the first block is read.
    Folder.Write("settings.ini", "[S]\nK=first\nK=second\n[s]\nL=other\n[T]\nM=1\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "first"); // the first of duplicates wins
    EXPECT_EQ(ini.ReadString("S", "L", "none"), "none"); // a repeated header is not merged
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"S", "T"}));
    // Both K lines are removed, or the second would still be found.
    ini.DeleteKey("S", "K");
    EXPECT_FALSE(ini.ValueExists("S", "K"));
    // Removes every block named s in any case, along with the lines under it.
    ini.EraseSection("s");
    EXPECT_EQ(ini.Text(), "[T]\nM=1\n");
}

TEST_F(IniFile, UnreadableFileIsAnError) {
    std::filesystem::create_directory(Path);
    // A folder at the path cannot be read, so construction throws instead of reading as empty.
    EXPECT_THROW(TIniFile ini(Path), std::system_error);
}

TEST_F(IniFile, OddLinesAreKeptNotRead) {
    // [ Spaced ] is read as Spaced, with key and value trimmed. Lookups by empty names find
    // nothing, and every odd line is written back unchanged, with the CRLF blank line becoming a
    // plain newline.
    Folder.Write("settings.ini", "=novalue\n[unclosed\nK=1\n[ Spaced ]\nK = 2 \n[]\nK=3\n\r\n");
    const TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("", "", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("Spaced", "K", 0), 2);
    EXPECT_EQ(ini.Text(), "=novalue\n[unclosed\nK=1\n[ Spaced ]\nK = 2 \n[]\nK=3\n\n");
}

TEST_F(IniFile, LoneCarriageReturnsEndLines) {
    // The second argument supplies the text to parse instead of the file. A lone CR ends a line,
    // two CRs give an empty line, and CR LF counts as one end.
    const TIniFile ini(Path, "[S]\rA=1\r\rB=2\r\nC=3");
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    EXPECT_EQ(ini.ReadInteger("S", "B", 0), 2);
    EXPECT_EQ(ini.ReadInteger("s", "C", 0), 3);
    EXPECT_EQ(ini.Text(), "[S]\nA=1\n\nB=2\nC=3\n");
    // Parsing Text again gives the same Text, so the normalized form is stable.
    EXPECT_EQ(TIniFile(Path, ini.Text()).Text(), ini.Text());
}

} // namespace
