/*
 * Tests the helpers that write a port number into the browser's per-origin Local Storage SQLite
 * files in the default profile under the per-test config home. Text tests pin down the pure
 * conversions: a port as hex of its UTF-16LE digits, an origin as a file stem, and a domain list
 * as origins with its entries repaired. Fixture tests call WriteDomainPorts and read the results
 * back both through SQLiteCpp and through the sqlite3 command-line tool. They check the schema,
 * the rows an existing file keeps, locked or unopenable files, a missing folder and blank input.
 */
#include "browser/U_LocalStorage.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/ConfigHomeFixture.h"
#include "support/HostLogCapture.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Each decimal digit becomes a little-endian UTF-16 code unit, shown as hex: 443 gives
// '4','4','3', that is 34 00 34 00 33 00, so "340034003300". A sign is kept as its own character,
// so -5 gives 2D 00 35 00.
TEST(LocalStorageTextTest, PortToHexBlobIsUtf16LeDigits) {
    const std::pair<std::int64_t, std::string> Cases[] = {
        {8080, "3800300038003000"}, {443, "340034003300"}, {0, "3000"}, {-5, "2D003500"},
        {65535, "36003500350033003500"},
    };
    for (const auto& [Port, Hex] : Cases)
        EXPECT_EQ(PortToHexBlob(Port), Hex) << Port;
}

TEST(LocalStorageTextTest, OriginToFileName) {
    const std::pair<std::string, std::string> Cases[] = {
        {"https://bank.example:0", "https_bank.example_0"},
        {"http://bank.example:81", "http_bank.example_81"},
        {"HTTPS://Bank.example:0", "https_Bank.example_0"},
        {"Http://a.example:1", "http_a.example_1"},
        {"https://a.example:1/x/y", "https_a.example_1xy"},
    };
    for (const auto& [Origin, Stem] : Cases)
        EXPECT_EQ(OriginToFileName(Origin), Stem) << Origin;
}

TEST(LocalStorageTextTest, BuildOriginsRepairsEntries) {
    const std::pair<std::string, Strings> Cases[] = {
        {"bank.example; shop.example:8443",
         {"https://bank.example:0", "http://bank.example:0", "https://shop.example:8443",
          "http://shop.example:8443"}},
        {"bank.example:", {"https://bank.example:0", "http://bank.example:0"}},
        {"http://bank.example:81/x", {"http://bank.example:81"}},
        {"https://bank.example/login", {"https://bank.example:0"}},
        {"bank.example/login:8", {"https://bank.example:0", "http://bank.example:0"}},
        {"HTTPS://Bank.example", {"HTTPS://Bank.example:0"}},
        {"a.example b.example", {"https://a.example:0", "http://a.example:0", "https://b.example:0",
                                 "http://b.example:0"}},
        {"a.example;;b.example;", {"https://a.example:0", "http://a.example:0", "https://b.example:0",
                                   "http://b.example:0"}},
        {"\" a.example \"", {"https://a.example:0", "http://a.example:0"}},
        {"", {}},
    };
    for (const auto& [Domains, Origins] : Cases)
        EXPECT_EQ(BuildOrigins(Domains), Origins) << Domains;
}

TEST(LocalStorageTextTest, RepairsAreLogged) {
    const THostLogCapture Log;
    BuildOrigins("plain.example;colon.example:;http://path.example:81/x;bank.example/login:8");
    EXPECT_TRUE(Log.ContainsInOrder({"Domain without port! (colon.example:)",
                                     "Domain with path! (http://path.example:81/x)",
                                     "Domain with path! (bank.example/login:8)", "Writing ports for domains",
                                     "https://plain.example:0", "http://plain.example:0", "https://colon.example:0",
                                     "http://colon.example:0", "http://path.example:81", "https://bank.example:0",
                                     "http://bank.example:0"}))
        << Log.Text();
    EXPECT_FALSE(Log.Contains("plain.example)"));
    EXPECT_EQ(Log.Count("Domain with path!"), 2U);
    EXPECT_EQ(Log.Count("Domain without port!"), 1U);
}

class LocalStorageTest : public TConfigHomeFixture {
protected:
    // The Local Storage folder is created so the writers find it; MissingFolderCreatesNothing
    // removes it again.
    void SetUp() override {
        TConfigHomeFixture::SetUp();
        FFolder = Home() / "google-chrome" / "Default" / "Local Storage";
        fs::create_directories(FFolder);
    }

    fs::path File(const std::string& Stem) const { return FFolder / (Stem + ".localstorage"); }

    // key|hex(value) rows as the sqlite3 tool prints them, one per line, by key.
    static std::string RowsByTool(const fs::path& Path) {
        // The sqlite3 tool reads each file independently of the library that wrote it.
        return CommandOutput("sqlite3 -batch " + ShellQuoted(Path.string()) +
                             " 'select key, hex(value) from ItemTable order by key;'");
    }

    // Returns the raw bytes of the port row, or an empty string when no such row exists, and
    // expects the value to be stored as a blob.
    static std::string PortValue(const fs::path& Path) {
        SQLite::Database Db(Path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement Query(Db, "select value from ItemTable where key = 'OrvanePluginHost_Port'");
        if (!Query.executeStep())
            return {};
        const SQLite::Column Value = Query.getColumn(0);
        EXPECT_TRUE(Value.isBlob());
        return std::string(static_cast<const char*>(Value.getBlob()), static_cast<std::size_t>(Value.getBytes()));
    }

    fs::path FFolder;
    THostLogCapture FLog;
};

// The length is passed explicitly because the literal holds NUL bytes; without it the string would
// end at the first '\0'.
const std::string Utf16Le8443("8\0004\0004\0003\000", 8);

// LocalStorageExists(true) reports the folder; its argument only decides whether a missing folder
// is logged, as MissingFolderCreatesNothing shows.
TEST_F(LocalStorageTest, FolderIsTheDefaultProfileLocalStorage) {
    EXPECT_EQ(LocalStorageFolder(), FFolder.string() + "/");
    EXPECT_TRUE(LocalStorageExists(true));
    EXPECT_EQ(LocalStorageFileName("https://bank.example:0"), File("https_bank.example_0").string());
}

// Ports are written in the given order into each origin's file. ItemTable replaces rows on a key
// conflict, so only 8443 remains, while the log shows both writes for both origins, four in all.
TEST_F(LocalStorageTest, WritesTheLastPortIntoEveryOriginFile) {
    WriteDomainPorts("bank.example", {8080, 8443});

    for (const char* Stem : {"https_bank.example_0", "http_bank.example_0"}) {
        ASSERT_TRUE(fs::exists(File(Stem))) << Stem;
        EXPECT_EQ(RowsByTool(File(Stem)), "OrvanePluginHost_Port|" + PortToHexBlob(8443) + "\n") << Stem;
        EXPECT_EQ(PortValue(File(Stem)), Utf16Le8443) << Stem;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()), 2);
    EXPECT_TRUE(FLog.ContainsInOrder({"Initializing SQLite...", "SQLite initialized", "Writing ports for domains",
                                      "LocalStorage for domain https://bank.example:0",
                                      File("https_bank.example_0").string(),
                                      "Port 8080 written for https://bank.example:0",
                                      "Port 8443 written for https://bank.example:0",
                                      "LocalStorage for domain http://bank.example:0",
                                      "Port 8080 written for http://bank.example:0",
                                      "Port 8443 written for http://bank.example:0", "Finalizing SQLite...",
                                      "SQLite finalized"}))
        << FLog.Text();
    EXPECT_EQ(FLog.Count("written for"), 4U);
}

// A new file gets ItemTable with exactly this schema text, matching the browser's own files.
TEST_F(LocalStorageTest, CreatesTheTableWithTheBrowsersSchema) {
    WriteDomainPorts("http://bank.example:81/x", {443});
    ASSERT_TRUE(fs::exists(File("http_bank.example_81")));
    EXPECT_EQ(CommandOutput("sqlite3 -batch " + ShellQuoted(File("http_bank.example_81").string()) +
                            " \"select sql from sqlite_master where type = 'table';\""),
              "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)\n");
    EXPECT_EQ(RowsByTool(File("http_bank.example_81")), "OrvanePluginHost_Port|340034003300\n");
}

// A pre-existing port row (the digit '1' as UTF-16LE) is replaced, and the unrelated session row
// is left as it was.
TEST_F(LocalStorageTest, KeepsTheOtherRowsOfAnExistingFile) {
    {
        SQLite::Database Db(File("https_bank.example_0").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        Db.exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);");
        Db.exec("insert into ItemTable values ('OrvanePluginHost_Port', x'3100'), ('session', x'41004200');");
    }
    WriteDomainPorts("https://bank.example", {8443});
    EXPECT_EQ(RowsByTool(File("https_bank.example_0")),
              "OrvanePluginHost_Port|" + PortToHexBlob(8443) + "\nsession|41004200\n");
}

// Holder's exclusive transaction locks the https file. That origin is skipped with "database is
// locked" logged and its old row is kept, while every other origin is still written.
TEST_F(LocalStorageTest, SkipsAFileLockedByAnotherConnection) {
    SQLite::Database Holder(File("https_bank.example_0").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    Holder.exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);");
    Holder.exec("insert into ItemTable values ('OrvanePluginHost_Port', x'3100');");
    Holder.exec("BEGIN EXCLUSIVE;");

    WriteDomainPorts("bank.example;shop.example", {8443});
    Holder.exec("COMMIT;");

    EXPECT_EQ(RowsByTool(File("https_bank.example_0")), "OrvanePluginHost_Port|3100\n");
    for (const char* Stem : {"http_bank.example_0", "https_shop.example_0", "http_shop.example_0"})
        EXPECT_EQ(PortValue(File(Stem)), Utf16Le8443) << Stem;
    EXPECT_TRUE(FLog.ContainsInOrder({"LocalStorage for domain https://bank.example:0", "SQLite execute",
                                      "database is locked", "Port 8443 written for http://bank.example:0"}))
        << FLog.Text();
    EXPECT_FALSE(FLog.Contains("Port 8443 written for https://bank.example:0"));
}

// A directory standing where the file belongs makes the open fail. No statement runs on it, and
// the next origin is written normally.
TEST_F(LocalStorageTest, SkipsAFileThatCannotBeOpened) {
    fs::create_directory(File("https_bank.example_0"));
    WriteDomainPorts("bank.example", {8443});
    EXPECT_TRUE(fs::is_directory(File("https_bank.example_0")));
    EXPECT_EQ(PortValue(File("http_bank.example_0")), Utf16Le8443);
    EXPECT_TRUE(FLog.ContainsInOrder({"SQLite DB open", "Port 8443 written for http://bank.example:0"}))
        << FLog.Text();
    EXPECT_FALSE(FLog.Contains("SQLite execute"));
}

// With the folder gone, LocalStorageExists(false) stays silent and LocalStorageExists(true) logs
// the missing path. WriteDomainPorts then neither creates the folder nor writes any log line.
TEST_F(LocalStorageTest, MissingFolderCreatesNothing) {
    fs::remove_all(Home() / "google-chrome");
    EXPECT_FALSE(LocalStorageExists(false));
    EXPECT_FALSE(FLog.Contains("LocalStorage folder not found!"));
    EXPECT_FALSE(LocalStorageExists(true));
    EXPECT_TRUE(FLog.ContainsInOrder({"LocalStorage folder not found!", FFolder.string() + "/"})) << FLog.Text();
    const std::string Before = FLog.Text();
    WriteDomainPorts("bank.example", {8080, 8443});
    EXPECT_FALSE(fs::exists(Home() / "google-chrome"));
    EXPECT_EQ(FLog.Text(), Before);
}

// Text with no domain in it starts no SQLite work and creates no file.
TEST_F(LocalStorageTest, BlankDomainTextWritesNothing) {
    WriteDomainPorts(" \t ", {8443});
    EXPECT_FALSE(FLog.Contains("SQLite"));
    WriteDomainPorts(";;", {8443});
    EXPECT_TRUE(fs::is_empty(FFolder));
}

} // namespace
