/*
 * Tests a registry stored in files: each key is a folder under the fixture's config home, and its
 * values are kept in a values.reg text file. Tests write and read through TRegistry objects, or
 * write the file by hand to check parsing, damage, permissions and key-path rules.
 * RegistryNotifyTest opens one key read-only and checks which changes set an event armed with
 * NotifyChange.
 */
#include "platform/Registry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/ConfigHomeFixture.h"

namespace fs = std::filesystem;

namespace {

// The trailing backslash is allowed; the same key opens with a leading backslash, with doubled
// separators, or without the trailing one.
constexpr const char* TestKey = "Software\\Orvane\\Test\\";
// Long enough for an inotify event to have arrived when one was going to; only used to see that none does.
constexpr int QuietMs = 300;
// An upper bound only: the wait returns as soon as the event is set.
constexpr int ChangeTimeoutMs = 10000;

class RegistryTest : public TConfigHomeFixture {
protected:
    // Each part of the key path becomes one folder level under Home()/Orvane/registry.
    fs::path KeyFolder() const { return Home() / "Orvane" / "registry" / "Software" / "Orvane" / "Test"; }

    // Writes over values.reg in place, truncating it, without going through TRegistry.
    void WriteRawValues(const std::string& Text) const {
        std::ofstream(KeyFolder() / "values.reg", std::ios::binary | std::ios::trunc) << Text;
    }

    // A writer that replaces the file by rename, as another program would.
    void ReplaceRawValues(const std::string& Text) const {
        // The temporary file is in the same folder, so the rename replaces values.reg in one step.
        const fs::path Temp = KeyFolder() / "incoming.tmp";
        std::ofstream(Temp, std::ios::binary | std::ios::trunc) << Text;
        fs::rename(Temp, KeyFolder() / "values.reg");
    }
};

// Values outlive the writing object. Quotes, backslashes, control characters and non-ASCII text
// read back exactly. Value names ignore case, and an empty string still counts as present.
TEST_F(RegistryTest, WrittenValuesReadBackInAnotherObject) {
    {
        TRegistry Writer;
        ASSERT_TRUE(Writer.OpenKey(TestKey, true));
        Writer.WriteString("ProxyOverride", "<local>;a \"quoted\"\\path\r\n\ttab\x01;ünï");
        Writer.WriteInteger("ProxyEnable", 1);
        Writer.WriteInteger("Negative", -2);
        Writer.WriteString("Empty", "");
    }
    TRegistry Reader;
    ASSERT_TRUE(Reader.OpenKeyReadOnly(TestKey));
    EXPECT_EQ(Reader.ReadString("ProxyOverride"), "<local>;a \"quoted\"\\path\r\n\ttab\x01;ünï");
    EXPECT_EQ(Reader.ReadInteger("ProxyEnable"), 1);
    EXPECT_EQ(Reader.ReadInteger("proxyenable"), 1);
    EXPECT_EQ(Reader.ReadInteger("Negative"), -2);
    EXPECT_EQ(Reader.ReadString("Empty"), "");
    EXPECT_TRUE(Reader.ValueExists("Empty"));
    EXPECT_FALSE(Reader.ValueExists("Missing"));
}

// A write with another spelling updates the existing value and keeps its first spelling. Other
// values stay. The file holds integers as "Name"=dword: with eight hex digits.
TEST_F(RegistryTest, RewritingAValueKeepsTheOthersAndItsSpelling) {
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKey(TestKey, true));
    Registry.WriteInteger("ProxyEnable", 0);
    Registry.WriteString("ProxyOverride", "a");
    Registry.WriteInteger("PROXYENABLE", 1);
    EXPECT_EQ(Registry.ReadInteger("ProxyEnable"), 1);
    EXPECT_EQ(Registry.ReadString("ProxyOverride"), "a");
    std::ifstream File(KeyFolder() / "values.reg");
    const std::string Text{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    EXPECT_NE(Text.find("\"ProxyEnable\"=dword:00000001\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("PROXYENABLE"), std::string::npos) << Text;
}

// A missing string reads as empty, but a missing integer throws. Reading a value as the wrong type
// throws either way.
TEST_F(RegistryTest, ReadsFailByType) {
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKey(TestKey, true));
    Registry.WriteString("Text", "1");
    Registry.WriteInteger("Number", 1);
    EXPECT_EQ(Registry.ReadString("Missing"), "");
    EXPECT_THROW(Registry.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(Registry.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(Registry.ReadString("Number"), ERegistryException);
}

// Lines starting with ";" and blank lines are skipped, and CRLF endings are accepted. Hex digits
// may be upper case, so 0000000A reads as 10. An escaped byte in a string is decoded, as the
// expected ";" shows.
TEST_F(RegistryTest, HandWrittenFileIsRead) {
    fs::create_directories(KeyFolder());
    WriteRawValues("; comment\r\n\"ProxyEnable\"=dword:0000000A\r\n\r\n\"ProxyOverride\"=\"<local>\\x3bx\"\r\n");
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKeyReadOnly(TestKey));
    EXPECT_EQ(Registry.ReadInteger("ProxyEnable"), 10);
    EXPECT_EQ(Registry.ReadString("ProxyOverride"), "<local>;x");
}

// A dword with one digit instead of eight makes the file damaged. Reads and writes both throw, and
// the file is left byte for byte as it was.
TEST_F(RegistryTest, DamagedFileIsAnErrorAndIsNotOverwritten) {
    fs::create_directories(KeyFolder());
    const std::string Damaged = "\"ProxyEnable\"=dword:1\n";
    WriteRawValues(Damaged);
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKey(TestKey, false));
    EXPECT_THROW(Registry.ReadInteger("ProxyEnable"), ERegistryException);
    EXPECT_THROW(Registry.WriteString("ProxyOverride", "x"), ERegistryException);
    std::ifstream File(KeyFolder() / "values.reg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()), Damaged);
}

// Opening without create fails for a missing key and makes no folder. Paths with ".." or "/" are
// refused. A created key gets a 0700 folder and a 0600 file. The LocalMachine root does not see
// the CurrentUser key until SetRootKey switches it.
TEST_F(RegistryTest, OpeningRules) {
    TRegistry Registry;
    EXPECT_FALSE(Registry.OpenKeyReadOnly(TestKey));
    EXPECT_FALSE(Registry.OpenKey(TestKey, false));
    EXPECT_FALSE(fs::exists(KeyFolder()));
    EXPECT_FALSE(Registry.OpenKey("Software\\..\\..\\Escape", true));
    EXPECT_FALSE(Registry.OpenKey("Software\\a/b", true));
    EXPECT_FALSE(Registry.KeyIsOpen());

    ASSERT_TRUE(Registry.OpenKey(TestKey, true));
    EXPECT_TRUE(Registry.KeyIsOpen());
    Registry.WriteInteger("ProxyEnable", 1);
    EXPECT_EQ(fs::status(KeyFolder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(KeyFolder() / "values.reg").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(Registry.OpenKeyReadOnly("\\Software\\\\Orvane\\Test"));

    TRegistry Machine(TRootKey::LocalMachine);
    EXPECT_FALSE(Machine.OpenKeyReadOnly(TestKey));
    Machine.SetRootKey(TRootKey::CurrentUser);
    EXPECT_TRUE(Machine.OpenKeyReadOnly(TestKey));
}

// Reopening read-only replaces the writable open, so writes throw. After CloseKey, reads throw
// too.
TEST_F(RegistryTest, ReadOnlyKeyRefusesWrites) {
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKey(TestKey, true));
    ASSERT_TRUE(Registry.OpenKeyReadOnly(TestKey));
    EXPECT_THROW(Registry.WriteString("ProxyOverride", "x"), ERegistryException);
    Registry.CloseKey();
    EXPECT_THROW(Registry.ReadString("ProxyOverride"), ERegistryException);
}

class RegistryNotifyTest : public RegistryTest {
protected:
    // The key and its values.reg file exist before FWatched opens the key read-only, so each test
    // starts with a file to watch.
    void SetUp() override {
        RegistryTest::SetUp();
        TRegistry Creator;
        ASSERT_TRUE(Creator.OpenKey(TestKey, true));
        Creator.WriteInteger("ProxyEnable", 0);
        ASSERT_TRUE(FWatched.OpenKeyReadOnly(TestKey));
    }
    TEvent FChanged;
    TRegistry FWatched;
};

// A write by another TRegistry object sets the event.
TEST_F(RegistryNotifyTest, ValueWrittenByAnotherObjectSignals) {
    ASSERT_TRUE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeLastSet));
    TRegistry Writer;
    ASSERT_TRUE(Writer.OpenKey(TestKey, false));
    Writer.WriteInteger("Other", 5);
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, ChangeTimeoutMs), 0);
}

// Both a rename over values.reg and a rewrite in place set the event. The event is reset and the
// watch armed again before the second change, so the second wait sees only that change.
TEST_F(RegistryNotifyTest, FileReplacedOrRewrittenInPlaceSignals) {
    ASSERT_TRUE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeLastSet));
    ReplaceRawValues("\"ProxyEnable\"=dword:00000001\n");
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, ChangeTimeoutMs), 0);

    FChanged.Reset();
    ASSERT_TRUE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeLastSet));
    WriteRawValues("\"ProxyEnable\"=dword:00000000\n");
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, ChangeTimeoutMs), 0);
}

// A foreign file in the key folder, a new subfolder under the LastSet filter, and a sibling key's
// write must all leave the event unset for QuietMs.
TEST_F(RegistryNotifyTest, OtherFilesAndUnselectedChangesDoNotSignal) {
    ASSERT_TRUE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeLastSet));
    std::ofstream(KeyFolder() / "unrelated.txt") << "x";
    fs::create_directory(KeyFolder() / "Subkey");
    TRegistry Sibling;
    ASSERT_TRUE(Sibling.OpenKey("Software\\Orvane\\Sibling", true));
    Sibling.WriteInteger("ProxyEnable", 1);
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, QuietMs), -1);
}

// Under the name filter a value write does not set the event, but creating a subkey does.
TEST_F(RegistryNotifyTest, SubkeysSignalWithTheNameFilter) {
    ASSERT_TRUE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeName));
    TRegistry Writer;
    ASSERT_TRUE(Writer.OpenKey(TestKey, false));
    Writer.WriteInteger("ProxyEnable", 1);
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, QuietMs), -1);
    ASSERT_TRUE(Writer.OpenKey(std::string(TestKey) + "Subkey", true));
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, ChangeTimeoutMs), 0);
}

// After CloseKey no write sets the event, and a closed key cannot be watched again.
TEST_F(RegistryNotifyTest, ClosingTheKeyEndsTheNotification) {
    ASSERT_TRUE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeLastSet));
    FWatched.CloseKey();
    TRegistry Writer;
    ASSERT_TRUE(Writer.OpenKey(TestKey, false));
    Writer.WriteInteger("ProxyEnable", 1);
    EXPECT_EQ(WaitForAnyEvent({&FChanged}, QuietMs), -1);
    EXPECT_FALSE(FWatched.NotifyChange(FChanged, false, RegNotifyChangeLastSet));
}

// Watching a whole subtree is refused.
TEST_F(RegistryNotifyTest, SubtreeWatchIsRefused) {
    EXPECT_FALSE(FWatched.NotifyChange(FChanged, true, RegNotifyChangeLastSet));
}

} // namespace
