/*
 * Covers THostSettings against real INI files in each test's scratch folder. The tests cover what
 * a first start writes, how loosely written values are read, which groups Save writes, and that
 * defaults change memory only. They also cover a file that keeps foreign content and mode 0600, a
 * failed write that keeps changes pending, and where the default file lies. Each test creates an
 * instance on a path, loads, edits and saves, then checks the disk with a fresh instance or
 * TIniFile.
 */
#include "settings/U_Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "systools/DelimitedText.h"
#include "systools/IniFile.h"
#include "systools/OvSysTools.h"

namespace {

namespace fs = std::filesystem;

class Settings : public SettingsFolder {
protected:
    // Neither the profile folder nor its subfolder exists at first, so tests see whether Save
    // creates them.
    fs::path IniPath() const { return Dir() / "profile" / "Orvane" / "settings.ini"; }
};

// With only defaults, Save writes nothing, not even the folders, and Load of a missing file leaves
// IsChanged false.
TEST_F(Settings, FirstStartWithDefaultsLeavesNoFileBehind) {
    THostSettings Host(IniPath().string());
    Host.Load();
    EXPECT_FALSE(Host.IsChanged());
    EXPECT_FALSE(Host.IsNotDefault());
    Host.Save();
    EXPECT_FALSE(fs::exists(IniPath().parent_path()));
    EXPECT_EQ(Host.SettingsText(),
              "HTTP Port: 11754\r\nHTTPS Port: 11755\r\nDomains: \r\nIdle time: 300 сек.\r\nProxy Monitor: True");
}

// One INI text and the values Load must yield from it.
struct TReadCase {
    std::string Ini;
    bool DevMode;
    int IdleTime;
    bool ProxyMonitor;
    int HttpPort;
    int HttpsPort;
    std::string Domains;
    std::string LogFileName;
};

// The row is named by its text up to the first newline at or after offset 9. For
// "[Server]\nDevMode=1\n…" the newline at offset 8 is skipped, so the name is
// "[Server]\nDevMode=1". With no such newline, find gives npos and the whole text is printed.
void PrintTo(const TReadCase& Case, std::ostream* Out) {
    *Out << '[' << Case.Ini.substr(0, Case.Ini.find('\n', 9)) << ']';
}

class SettingsRead : public Settings, public testing::WithParamInterface<TReadCase> {};

TEST_P(SettingsRead, DecodesEachValue) {
    const TReadCase& Case = GetParam();
    WriteFile(IniPath(), Case.Ini);
    THostSettings Host(IniPath().string());
    Host.Load();
    EXPECT_EQ(Host.DevMode(), Case.DevMode);
    EXPECT_EQ(Host.IdleTime(), Case.IdleTime);
    EXPECT_EQ(Host.ProxyMonitor(), Case.ProxyMonitor);
    EXPECT_EQ(Host.Server_RPC().Port(), Case.HttpPort);
    EXPECT_EQ(Host.Server_SSL().Port(), Case.HttpsPort);
    EXPECT_EQ(Host.Server().Domains(), Case.Domains);
    EXPECT_EQ(Host.LogFileName(), Case.LogFileName);
}

// Row 2: "devmode=10" begins with "1" and is true, an empty proxymonitor keeps its default true, "
// 42 " is read with spaces trimmed, and the single quotes around FileName are removed. Row 3:
// "yes" is false, IdleTime 0 is kept, and the empty trailing fields of Domains are dropped while
// the quoted entry keeps its quotes.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRead,
    testing::Values(
        // Only a leading "1" is true; a word is false; a bad integer is the default, 0 is a valid port.
        TReadCase{"[Server]\nDevMode=1\nProxyMonitor=true\nIdleTime=abc\n[Server_HTTP]\nPort=0\n", true, 300, false,
                  0, 11755, "", ""},
        // Sections and keys match without regard to case; an empty Boolean is its default.
        TReadCase{"[server]\ndevmode=10\nproxymonitor=\nidletime= 42 \n[SERVER_HTTPS]\nport=8443\n"
                  "[Log]\nFileName='%Temp%/a b.log'\n",
                  true, 42, true, 11754, 8443, "", "%Temp%/a b.log"},
        // Blank entries are dropped from the domains.
        TReadCase{"[Server]\nDevMode=yes\nProxyMonitor=0\nIdleTime=0\nDomains=\"a b\";c.example;;\n", false, 0, false,
                  11754, 11755, "\"a b\";c.example", ""}));

// DevMode is loaded but never saved. SetDefaults clears it in memory, yet the old file still says
// 1 after a save. A file saved from scratch gets IdleTime but no DevMode key.
TEST_F(Settings, DevModeIsReadButNeverWritten) {
    WriteFile(IniPath(), "[Server]\nDevMode=1\n");
    THostSettings Host(IniPath().string());
    Host.Load();
    ASSERT_TRUE(Host.DevMode());
    Host.SetDefaults();
    EXPECT_FALSE(Host.DevMode());
    Host.SetIdleTime(10);
    Host.Save();

    THostSettings Again(IniPath().string());
    Again.Load();
    EXPECT_TRUE(Again.DevMode());
    EXPECT_EQ(Again.IdleTime(), 10);

    const fs::path Other = Dir() / "other.ini";
    THostSettings Fresh(Other.string());
    Fresh.Load();
    Fresh.SetProxyMonitor(false);
    Fresh.Save();
    EXPECT_FALSE(TIniFile(Other.string()).ValueExists("Server", "DevMode"));
    EXPECT_TRUE(TIniFile(Other.string()).ValueExists("Server", "IdleTime"));
}

// A save limited to one group writes only that group. spCommon writes Domains but neither IdleTime
// nor the HTTP section, and a later spHTTPS save adds the port while IdleTime stays 300 on disk.
// The unsaved idle time keeps IsChanged true.
TEST_F(Settings, SavingOneGroupLeavesAChangeInAnotherUnwritten) {
    THostSettings Host(IniPath().string());
    Host.Load();
    Host.SetIdleTime(60);
    Host.Save({spCommon});

    const TIniFile Written(IniPath().string());
    EXPECT_TRUE(Written.ValueExists("Server", "Domains"));
    EXPECT_FALSE(Written.ValueExists("Server", "IdleTime"));
    EXPECT_FALSE(Written.SectionExists("Server_HTTP"));
    THostSettings Again(IniPath().string());
    Again.Load();
    EXPECT_EQ(Again.IdleTime(), 300);

    Host.Server_SSL().SetPort(20443);
    Host.Save({spHTTPS});
    THostSettings Third(IniPath().string());
    Third.Load();
    EXPECT_EQ(Third.Server_SSL().Port(), 20443);
    EXPECT_EQ(Third.IdleTime(), 300);
    EXPECT_TRUE(Host.IsChanged());
}

// Defaults reset the memory only: the domains stay, and the file keeps everything until a save.
TEST_F(Settings, DefaultsKeepDomainsAndTheFile) {
    // SetDefaults puts the HTTP port back to 11754, empties the log name and marks the object
    // changed, while the INI still holds the old FileName.
    WriteFile(IniPath(), "[Server]\nIdleTime=5\nProxyMonitor=0\nDomains=bank.example\n[Server_HTTP]\nPort=2000\n"
                         "[Log]\nFileName=/var/tmp/host.log\n");
    THostSettings Host(IniPath().string());
    Host.Load();
    EXPECT_TRUE(Host.IsNotDefault());
    Host.SetDefaults();
    EXPECT_FALSE(Host.IsNotDefault());
    EXPECT_EQ(Host.Server_RPC().Port(), 11754);
    EXPECT_EQ(Host.Server().Domains(), "bank.example");
    EXPECT_EQ(Host.LogFileName(), "");
    EXPECT_TRUE(Host.IsChanged());
    EXPECT_EQ(TIniFile(IniPath().string()).ReadString("Log", "FileName", ""), "/var/tmp/host.log");
}

// IsNotDefaultPort compares a port with that server's own default. 11754 is the HTTP default, so
// the answer is false for Server_RPC and true for Server_SSL. A changed port makes the server and
// the host report non-default, even without Load.
TEST_F(Settings, PortEditorAsksAboutTheDefaultPort) {
    THostSettings Host(IniPath().string());
    Host.Server_RPC().SetPort(3000);
    EXPECT_TRUE(Host.Server_RPC().IsNotDefault());
    EXPECT_FALSE(Host.Server_RPC().IsNotDefaultPort(11754));
    EXPECT_TRUE(Host.Server_SSL().IsNotDefaultPort(11754));
    EXPECT_TRUE(Host.IsNotDefault());
}

// Save keeps lines it does not own, such as the comment and [Other], and gives the file mode 0600.
// The text it writes is what TIniFile reproduces byte for byte. A reload matches every value,
// including the spaces around the log name, and saving again writes the same bytes.
TEST_F(Settings, WrittenFileReadsBackIdentically) {
    WriteFile(IniPath(), "; kept comment\n[Other]\nKey=value\n");
    THostSettings Host(IniPath().string());
    Host.Load();
    Host.SetIdleTime(0);
    Host.SetProxyMonitor(false);
    Host.SetLogFileName(" /var/tmp/log file.log ");
    Host.Server_RPC().SetPort(1024);
    Host.Server_SSL().SetPort(65534);
    // Each entry is quoted, so the whole text starts and ends with a quote: the file must keep it whole.
    Host.Server().SetDomains(JoinDelimitedText({"a b.example", "say \"hi\"", "c d"}));
    Host.Save();

    struct stat Info {};
    ASSERT_EQ(stat(IniPath().c_str(), &Info), 0);
    // Masking with 0777 compares only the permission bits.
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    const std::string Text = ReadFile(IniPath());
    EXPECT_NE(Text.find("; kept comment"), std::string::npos);
    EXPECT_NE(Text.find("Key=value"), std::string::npos);
    EXPECT_EQ(TIniFile(IniPath().string()).Text(), Text);

    THostSettings Again(IniPath().string());
    Again.Load();
    EXPECT_FALSE(Again.IsChanged());
    EXPECT_EQ(Again.SettingsText(), Host.SettingsText());
    EXPECT_EQ(Again.LogFileName(), " /var/tmp/log file.log ");
    EXPECT_EQ(Again.Server().DomainList().Entries().Items(),
              (std::vector<std::string>{"a b.example", "say \"hi\"", "c d"}));
    EXPECT_EQ(Again.Server_SSL().Port(), 65534);
    EXPECT_FALSE(Again.ProxyMonitor());
    Again.Save();
    EXPECT_EQ(ReadFile(IniPath()), Text);
}

// The log file name and developer mode lines appear only when set. The last line has no trailing
// CRLF, as in the first-start text.
TEST_F(Settings, SettingsRecordNamesLogFileAndDeveloperMode) {
    WriteFile(IniPath(), "[Server]\nDevMode=1\nDomains=bank.example;shop.example:8443\n[Log]\nFileName=host.log\n");
    THostSettings Host(IniPath().string());
    Host.Load();
    Host.SetProxyMonitor(false);
    EXPECT_EQ(Host.SettingsText(), "HTTP Port: 11754\r\nHTTPS Port: 11755\r\nDomains: bank.example;shop.example:8443\r\n"
                                   "Idle time: 300 сек.\r\nProxy Monitor: False\r\nLog File Name: host.log\r\n"
                                   "Developer mode ON!");
    Host.LogSettings();
}

// A file where the folder should be makes Save throw, and the edit and the pending change survive.
// Once that file is removed, the next Save creates the folder and writes.
TEST_F(Settings, FailedWriteKeepsTheChangePending) {
    const fs::path Blocked = Dir() / "blocked" / "settings.ini";
    THostSettings Host(Blocked.string());
    Host.Load();
    Host.SetIdleTime(77);
    WriteFile(Dir() / "blocked", "a file where the folder should be");
    EXPECT_ANY_THROW(Host.Save());
    EXPECT_EQ(Host.IdleTime(), 77);
    EXPECT_TRUE(Host.IsChanged());

    fs::remove(Dir() / "blocked");
    Host.Save();
    THostSettings Again(Blocked.string());
    Again.Load();
    EXPECT_EQ(Again.IdleTime(), 77);
}

// The program's own settings file: beside the program when that file exists, else in the user's
// configuration folder, which is created on the first write.
class ProgramSettingsFile : public Settings {
protected:
    // XDG_CONFIG_HOME is pointed into the scratch folder, so the profile path is predictable and
    // the real configuration is not touched; the old value is kept for TearDown. Both candidate
    // files are named after the test program's stem.
    void SetUp() override {
        Settings::SetUp();
        const char* Old = std::getenv("XDG_CONFIG_HOME");
        FOldConfig = Old ? std::optional<std::string>(Old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (Dir() / "config").c_str(), 1);
        const fs::path Program = ExeFullName();
        FBeside = Program.parent_path() / (Program.stem().string() + ".ini");
        FProfile = Dir() / "config" / "Orvane" / "OrvanePlugin" / (Program.stem().string() + ".ini");
    }
    void TearDown() override {
        std::error_code Ignored;
        // FBeside lies next to the test program, outside the scratch folder, so it must be removed
        // here.
        fs::remove(FBeside, Ignored);
        if (FOldConfig)
            setenv("XDG_CONFIG_HOME", FOldConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        Settings::TearDown();
    }

    fs::path FBeside;
    fs::path FProfile;

private:
    std::optional<std::string> FOldConfig;
};

// With no file beside the program, the default path lies under XDG_CONFIG_HOME, and a spHost save
// creates its folders.
TEST_F(ProgramSettingsFile, ProfileFolderIsCreatedOnFirstWrite) {
    ASSERT_FALSE(fs::exists(FBeside));
    THostSettings Host;
    EXPECT_EQ(fs::path(Host.IniFileName()), FProfile);
    Host.Load();
    Host.SetIdleTime(12);
    Host.Save({spHost});
    THostSettings Again(FProfile.string());
    Again.Load();
    EXPECT_EQ(Again.IdleTime(), 12);
}

// The file beside the program is chosen even when a profile file exists. Saving writes only to it
// and leaves the profile file byte for byte as it was.
TEST_F(ProgramSettingsFile, FileBesideTheProgramWins) {
    WriteFile(FProfile, "[Server]\nIdleTime=11\n");
    WriteFile(FBeside, "[Server]\nIdleTime=22\n");
    THostSettings Host;
    EXPECT_EQ(fs::path(Host.IniFileName()), FBeside);
    Host.Load();
    EXPECT_EQ(Host.IdleTime(), 22);
    Host.SetIdleTime(33);
    Host.Save();
    EXPECT_EQ(ReadFile(FProfile), "[Server]\nIdleTime=11\n");
    THostSettings Again(FBeside.string());
    Again.Load();
    EXPECT_EQ(Again.IdleTime(), 33);
}

} // namespace
