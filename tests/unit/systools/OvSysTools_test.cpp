/*
 * Checks ExpandConfigVars, which replaces %Name% or %Name|format% in configuration text with
 * dates, program paths, environment values and a private temporary folder. It also checks the
 * string helpers used for that parsing and the lookups for module paths and the settings file.
 * Names match in any case, unknown names stay in place with the format dropped, and a % without a
 * matching close is copied as it is. PosText and ExtractBetween use 1-based positions, with 0 for
 * not found.
 */
#include "systools/OvSysTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "support/TempFolder.h"

namespace {

// The folder holding the running test program, taken from the /proc/self/exe link up to its last
// slash.
std::string ProgramFolder() {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    return exe.substr(0, exe.rfind('/'));
}

// Called again after the expansion, so a year change between calls still passes.
std::string CurrentYear() { return FormatDateTime("yyyy", Now()); }

TEST(ConfigVars, DateVariablesIgnoreCaseAndTakeFormats) {
    const std::string year = CurrentYear();
    const std::string lower = ExpandConfigVars("%date|yyyy%");
    const std::string upper = ExpandConfigVars("%DATE|yyyy%");
    // Around New Year the clock may move between the calls.
    EXPECT_TRUE(lower == year || lower == CurrentYear()) << lower;
    EXPECT_TRUE(upper == year || upper == CurrentYear()) << upper;
    // Without a format Date gives eight digits, Time gives six, and DateTime joins both with an
    // underscore; a format after | is applied as a date pattern, as the log name shows.
    EXPECT_TRUE(std::regex_match(ExpandConfigVars("%Date%"), std::regex("[0-9]{8}")));
    EXPECT_TRUE(std::regex_match(ExpandConfigVars("%Time%"), std::regex("[0-9]{6}")));
    EXPECT_TRUE(std::regex_match(ExpandConfigVars("%DateTime%"), std::regex("[0-9]{8}_[0-9]{6}")));
    EXPECT_TRUE(std::regex_match(ExpandConfigVars("log_%Date|yyyy-mm%.log"), std::regex("log_[0-9]{4}-[0-9]{2}\\.log")));
}

TEST(ConfigVars, ProgramVariables) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string name = exe.substr(exe.rfind('/') + 1);
    EXPECT_EQ(ExpandConfigVars("%PID%"), std::to_string(getpid()));
    EXPECT_EQ(ExpandConfigVars("%PID|abc%"), std::to_string(getpid())); // the format is ignored
    EXPECT_EQ(ExpandConfigVars("%ExeName%_x.log"), name + "_x.log");
    EXPECT_EQ(ExpandConfigVars("%LibName%"), name); // the code is linked into the program
    EXPECT_EQ(ExpandConfigVars("%MachineName%"), MachineName());
    EXPECT_FALSE(MachineName().empty());
}

struct TPathCase {
    const char* Text;
    std::string Expected;
};

TEST(ConfigVars, DirFormatOfTheFullPaths) {
    const std::string exe = ExeFullName();
    const std::string folder = ProgramFolder();
    // A format of Dir in any case gives the folder. With a trailing backslash or slash it adds a
    // slash, and any text after the variable follows that slash. Any other format, even the prefix
    // Di, leaves the full name.
    const std::vector<TPathCase> cases{
        {"%FullExeName%", exe},
        {"%FullExeName|dir%", folder},
        {"%FullExeName|Dir\\%", folder + "/"},
        {"%FullExeName|DIR/%", folder + "/"},
        {"%FullExeName|Dir\\%Logs", folder + "/Logs"},
        {"%FullExeName|x%", exe},
        {"%FullExeName|Di%", exe},
        {"%FullLibName|Dir%", folder},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandConfigVars(c.Text), c.Expected) << c.Text;
    }
}

TEST(ConfigVars, EnvironmentAndUnknownNames) {
    TTempFolder config;
    const TScopedEnv xdg("XDG_CONFIG_HOME", config.Path().c_str());
    const TScopedEnv value("ORVANE_CV_TEST", "v");
    // Documents is removed for the first cases and defined at the end, so an unset name stays as
    // %Documents%.
    const TScopedEnv documents("Documents", nullptr);
    // A % with no name or no closing % is literal, so %% stays. Environment names match in any
    // case and ignore the format, AppData follows XDG_CONFIG_HOME, two variables may touch, and
    // non-ASCII bytes before a variable are kept.
    const std::vector<TPathCase> cases{
        {"100%", "100%"},
        {"%%", "%%"},
        {"a%%b%%c", "a%%b%%c"},
        {"%", "%"},
        {"", ""},
        {"%Documents%", "%Documents%"},
        {"%Downloads%/x", "%Downloads%/x"},
        {"%orvane_cv_test%", "v"},
        {"%ORVANE_CV_TEST|fmt%", "v"},
        {"%NoSuchVariable|fmt%", "%NoSuchVariable%"},
        {"%AppData%/Orvane/OrvanePlugin", config.Path() + "/Orvane/OrvanePlugin"},
        {"%ORVANE_CV_TEST%%ORVANE_CV_TEST%", "vv"},
        {"x%ORVANE_CV_TEST", "x%ORVANE_CV_TEST"},
        {"\xD0\x9B\xD0\xBE\xD0\xB3%ORVANE_CV_TEST%", "\xD0\x9B\xD0\xBE\xD0\xB3v"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandConfigVars(c.Text), c.Expected) << c.Text;
    }
    const TScopedEnv defined("Documents", "/home/u/Docs");
    EXPECT_EQ(ExpandConfigVars("%Documents%"), "/home/u/Docs");
}

TEST(ConfigVars, TempIsThePrivateFolder) {
    TTempFolder base;
    const TScopedEnv tmpdir("TMPDIR", base.Path().c_str());
    // Temp is a folder inside TMPDIR named with the effective user id, created when missing.
    const std::string expected = base / ("orvane-" + std::to_string(geteuid()));
    EXPECT_EQ(ExpandConfigVars("%Temp%/Orvane/"), expected + "/Orvane/");
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    // Only the owner may enter or list it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ConfigVars, LongInputs) {
    // One MiB of text, once plain and once behind a % that never closes, must come back unchanged;
    // then 10000 PID variables must all be replaced.
    const std::string plain(1 << 20, 'a');
    EXPECT_EQ(ExpandConfigVars(plain), plain);
    const std::string open_variable = "%" + plain;
    EXPECT_EQ(ExpandConfigVars(open_variable), open_variable);
    std::string many;
    for (int i = 0; i < 10000; ++i) {
        many += "%PID%";
    }
    EXPECT_EQ(ExpandConfigVars(many).size(), 10000 * std::to_string(getpid()).size());
}

TEST(ConfigVars, MemberNames) {
    EXPECT_EQ(ConfigVarParamName(cvpPID), "cvpPID");
    EXPECT_EQ(ConfigVarParamName(cvpDownloads), "cvpDownloads");
    // A value past the last member gives an empty name instead of failing.
    EXPECT_EQ(ConfigVarParamName(static_cast<TConfigVarParam>(ConfigVarParamCount)), "");
}

TEST(Modules, PathsOfTheProgramAndLoadedLibraries) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ExeFullName(), exe);
    // A null module handle stands for the program itself.
    EXPECT_EQ(ModuleFileName(nullptr), exe);
    EXPECT_EQ(LibFullName(), exe);
    // Finds a library that the process has already loaded.
    EXPECT_NE(ModuleFileNameOf("libc.so.6").find("libc"), std::string::npos);
    EXPECT_EQ(ModuleFileNameOf("libssl.so.3"), ""); // not loaded by this test, and not loaded by asking
    EXPECT_EQ(ModuleFileNameOf("libssl.so.3"), "");
}

TEST(IniFileName, BesideTheProgramWinsOverTheConfigFolder) {
    TTempFolder config;
    const TScopedEnv xdg("XDG_CONFIG_HOME", config.Path().c_str());
    const std::string exe = ExeFullName();
    const std::string name = exe.substr(exe.rfind('/') + 1) + ".ini";
    // With no file beside the program, the name is the program name plus .ini in the config
    // subfolder under XDG_CONFIG_HOME.
    EXPECT_EQ(GetIniFileName(), config.Path() + "/Orvane/OrvanePlugin/" + name);
    const std::string beside = ProgramFolder() + "/" + name;
    // Writes next to the test program, so the file is removed at the end; a failed EXPECT above
    // does not return, so the removal is still reached.
    std::ofstream(beside) << "[Log]\n";
    EXPECT_EQ(GetIniFileName(), beside);
    std::filesystem::remove(beside);
}

TEST(ReadIniString, ValueOrDefault) {
    TTempFolder folder;
    const std::string ini = folder.Write("a.ini", "[Log]\nFileName = %Temp%/x.log\n");
    // The value comes back raw, with %Temp% not expanded, and lookups ignore case.
    EXPECT_EQ(ReadIniString(ini, "log", "filename", "def"), "%Temp%/x.log");
    EXPECT_EQ(ReadIniString(ini, "Log", "Other", "def"), "def");
    EXPECT_EQ(ReadIniString(folder / "missing.ini", "Log", "FileName", "def"), "def");
    EXPECT_EQ(ReadIniString(folder.Path(), "Log", "FileName", "def"), "def"); // a folder cannot be read
}

struct TIndentCase {
    const char* S;
    const char* Prefix;
    const char* Delimiter;
    const char* Expected;
};

void PrintTo(const TIndentCase& Case, std::ostream* Out) { *Out << ::testing::PrintToString(std::string(Case.S)); }


class IndentLinesCases : public ::testing::TestWithParam<TIndentCase> {};

TEST_P(IndentLinesCases, PrefixBeforeEachSegment) {
    // Each segment between delimiters gets the prefix, but a trailing delimiter does not start a
    // new segment. A lone delimiter still prefixes its empty first segment, empty text stays
    // empty, and an empty delimiter leaves the text unchanged.
    EXPECT_EQ(IndentLines(GetParam().S, GetParam().Prefix, GetParam().Delimiter), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndentLinesCases,
                         ::testing::Values(TIndentCase{"a\r\nb", "  ", "\r\n", "  a\r\n  b"},
                                           TIndentCase{"a\r\nb\r\n", "  ", "\r\n", "  a\r\n  b\r\n"},
                                           TIndentCase{"\r\n", "> ", "\r\n", "> \r\n"},
                                           TIndentCase{"a\r\n\r\nb", "-", "\r\n", "-a\r\n-\r\n-b"},
                                           TIndentCase{"abc", "  ", "\r\n", "  abc"},
                                           TIndentCase{"", "  ", "\r\n", ""}, TIndentCase{"a\nb", "", "\n", "a\nb"},
                                           TIndentCase{"a\nb", "x", "", "a\nb"},
                                           TIndentCase{"a\nb\n", "\t", "\n", "\ta\n\tb\n"}));

TEST(IndentLines, LongTextGrowsTheBuffer) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        text += "line\r\n";
        expected += "    line\r\n";
    }
    EXPECT_EQ(IndentLines(text, "    ", "\r\n"), expected);
    // A prefix far longer than the text must be copied whole.
    EXPECT_EQ(IndentLines("ab", std::string(5000, 'p'), "\n"), std::string(5000, 'p') + "ab");
}

TEST(SplitToken, CutsAtTheFirstDelimiter) {
    std::string s = "Date|yyyy";
    std::string token;
    // Token gets the part before the first delimiter and S keeps the part after it; with no
    // delimiter, all of S moves to Token and S becomes empty.
    SplitToken(s, "|", token);
    EXPECT_EQ(token, "Date");
    EXPECT_EQ(s, "yyyy");
    s = "Date";
    SplitToken(s, "|", token);
    EXPECT_EQ(token, "Date");
    EXPECT_EQ(s, "");
    s = "a||b";
    SplitToken(s, "||", token);
    EXPECT_EQ(token, "a");
    EXPECT_EQ(s, "b");
    s = "aXb";
    SplitToken(s, "x", token); // case matters
    EXPECT_EQ(token, "aXb");
    EXPECT_EQ(s, "");
}

TEST(PosText, IgnoresAsciiCaseFromTheOffset) {
    // Positions are 1-based, so DATE is found at 3 when searching from 1. A search from 8 in an
    // 8-character string can still match the last character. Offset 0 or an empty pattern give 0.
    EXPECT_EQ(PosText("date", "a%DATE%b", 1), 3u);
    EXPECT_EQ(PosText("%", "a%Date%b", 3), 7u);
    EXPECT_EQ(PosText("%", "a%Date%b", 8), 0u);
    EXPECT_EQ(PosText("b", "a%Date%b", 8), 8u);
    EXPECT_EQ(PosText("ab", "a%Date%b", 8), 0u); // S shorter than Offset + length - 1
    EXPECT_EQ(PosText("x", "abc", 1), 0u);
    EXPECT_EQ(PosText("", "abc", 1), 0u);
    EXPECT_EQ(PosText("a", "abc", 0), 0u);
}

TEST(ExtractBetween, FindsTheTextBetweenTheMarks) {
    std::string value = "old";
    std::size_t stop = 99;
    std::size_t start = 1;
    // Start and Stop receive the 1-based positions of the body's first and last characters: the
    // opening % is at 2, so the body runs from 3 to 6 and the closing % is at 7.
    ExtractBetween("a%Date%b", "%", "%", value, stop, start);
    EXPECT_EQ(value, "Date");
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(stop, 6u);

    start = stop + 2; // past the closing mark: no further variable
    // Searching from 8 finds no opening mark, so Value, Start and Stop are all cleared.
    ExtractBetween("a%Date%b", "%", "%", value, stop, start);
    EXPECT_EQ(value, "");
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(stop, 0u);

    start = 1;
    // Start still points past the opening mark at 3, but Stop 0 and an empty Value show that the
    // close is missing.
    ExtractBetween("a%Date", "%", "%", value, stop, start); // no closing mark
    EXPECT_EQ(value, "");
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(stop, 0u);

    start = 1;
    // With two-character marks, {{ fills positions 2 and 3, so the body ab spans 4 to 5.
    ExtractBetween("x{{ab}}y", "{{", "}}", value, stop, start);
    EXPECT_EQ(value, "ab");
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(stop, 5u);

    start = 1;
    // With nothing between the marks Stop is Start minus one, 1 against 2, which sets this apart
    // from the no-close case.
    ExtractBetween("%%", "%", "%", value, stop, start); // empty body
    EXPECT_EQ(value, "");
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(stop, 1u);
}

} // namespace
