/*
 * Checks the library manager that loads shared libraries and fills tables of procedure slots.
 * LoadLibProcs finds the file, loads it once per file name and counts a reference. It writes each
 * named symbol into the caller's slot and remembers the table with the library. UnloadLib drops
 * one reference; at the last one it nulls every remembered table and unloads. The fixture routes
 * the process-wide manager's log and error events into Messages and, after each test, unloads
 * until nothing is held.
 */
#include "libmanager/OvLibUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {
const std::string PluginFile = "libnpOrvanePlugin.so";
const std::string BinDir = std::string(ORVANE_BINARY_DIR) + "/bin";
// Four entry names, matched by position with the four slots of TSlots.
const TProcNames EntryNames{"WS_Initialize", "WS_Execute", "WS_ExecuteEx", "WS_Shutdown"};

std::string TestPluginDir(const std::string& Kind) {
    return BinDir + "/testplugins/" + Kind;
}
std::string TestPlugin(const std::string& Kind) {
    return TestPluginDir(Kind) + "/" + PluginFile;
}

struct TMessage {
    bool Error;
    std::string Sender;
    std::string Msg;
    std::string Detail;
};

// Four slots with the table that points at them.
struct TSlots {
    // The slots start null, so AllNull holds before any load.
    TProcSlot Slot[4]{};
    TProcPoints Points{&Slot[0], &Slot[1], &Slot[2], &Slot[3]};
    bool AllNull() const {
        for (const auto& slot : Slot) {
            if (slot.load() != nullptr) {
                return false;
            }
        }
        return true;
    }
};

class OvLibUtilsTest : public ::testing::Test {
protected:
    // Each event is recorded with its sender's class name; error entries are marked so that Texts
    // can split log lines from errors.
    void SetUp() override {
        LibManager().OnLog = [this](TLogSender Sender, const std::string& Msg, const std::string& Detail) {
            Messages.push_back({false, Sender.ClassName(), Msg, Detail});
        };
        LibManager().OnError = [this](TLogSender Sender, const std::string& Msg, const std::string& Detail) {
            Messages.push_back({true, Sender.ClassName(), Msg, Detail});
        };
    }
    void TearDown() override {
        LibManager().RaiseErrors = false;
        LibManager().OnLog = nullptr;
        LibManager().OnError = nullptr;
        LibManager().Paths().clear();
        // UnloadLib returns true while it drops a reference, so the loop releases every reference
        // a test left and nulls any slots still remembered.
        while (UnloadLib(PluginFile)) {
        }
    }
    std::vector<std::string> Texts(bool Errors) const {
        std::vector<std::string> texts;
        for (const auto& message : Messages) {
            if (message.Error == Errors) {
                texts.push_back(message.Msg);
            }
        }
        return texts;
    }
    std::vector<TMessage> Messages;
    // Outlives TearDown, which unloads what a test left loaded and so writes into these slots.
    TSlots Slots;
};

TEST_F(OvLibUtilsTest, LoadFillsTheCallersSlotsAndUnloadNullsThem) {
    TSlots slots;
    ASSERT_TRUE(LoadLibProcs(TestPlugin("recorder"), nullptr, slots.Points, EntryNames));

    // Libraries are listed by file name alone, not by full path.
    const TOvDynLibrary* lib = LibManager().LibList().Find(PluginFile);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->FullName(), TestPlugin("recorder"));
    EXPECT_EQ(lib->RefCount(), 1);
    for (std::size_t i = 0; i < EntryNames.size(); ++i) {
        EXPECT_EQ(slots.Slot[i].load(), ModuleSymbol(lib->Handle(), EntryNames[i])) << EntryNames[i];
        EXPECT_NE(slots.Slot[i].load(), nullptr);
    }
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Msg, "Library loaded: " + PluginFile);
    EXPECT_EQ(Messages[0].Detail, TestPlugin("recorder"));
    EXPECT_EQ(Messages[0].Sender, "TOvLibManager");

    // With the last reference gone, the table is nulled, the library leaves the list, and a log
    // line, not an error, reports it.
    EXPECT_TRUE(UnloadLib(PluginFile));
    EXPECT_TRUE(slots.AllNull());
    EXPECT_EQ(LibManager().LibList().Find(PluginFile), nullptr);
    EXPECT_EQ(Texts(false).back(), "Unloaded library " + PluginFile);
    EXPECT_TRUE(Texts(true).empty());
}

TEST_F(OvLibUtilsTest, SameFileNameFromTwoFoldersIsOneLibraryWithTwoHolders) {
    TSlots first;
    TSlots second;
    ASSERT_TRUE(LoadLibProcs(TestPlugin("recorder"), nullptr, first.Points, EntryNames));
    // A second path with the same file name reuses the loaded library. The result is one entry,
    // two references, one "loaded" message and the same symbol in both tables.
    ASSERT_TRUE(LoadLibProcs(BinDir + "/" + PluginFile, nullptr, second.Points, EntryNames));

    EXPECT_EQ(LibManager().LibList().Count(), 1u);
    EXPECT_EQ(LibManager().LibList().Find(PluginFile)->RefCount(), 2);
    EXPECT_EQ(Texts(false), std::vector<std::string>{"Library loaded: " + PluginFile});
    EXPECT_EQ(second.Slot[2].load(), first.Slot[2].load());

    // The first unload only drops a reference; the slots stay filled until the second.
    EXPECT_TRUE(UnloadLib(PluginFile));
    EXPECT_NE(LibManager().LibList().Find(PluginFile), nullptr);
    EXPECT_FALSE(first.AllNull());
    EXPECT_EQ(Texts(false).size(), 1u);

    EXPECT_TRUE(UnloadLib(PluginFile));
    EXPECT_EQ(LibManager().LibList().Find(PluginFile), nullptr);
    EXPECT_TRUE(first.AllNull());
    EXPECT_TRUE(second.AllNull());
    EXPECT_EQ(Texts(false).back(), "Unloaded library " + PluginFile);
}

TEST_F(OvLibUtilsTest, UnloadingANameThatIsNotLoadedReportsNothing) {
    EXPECT_FALSE(UnloadLib(PluginFile));
    EXPECT_TRUE(Messages.empty());
}

// Each case starts from a marked slot. A failed load must leave it as it was, register no library
// and log nothing but errors. A name ending in "/" has an empty file name, which adds an error
// before the load failure.
TEST_F(OvLibUtilsTest, FailedLoadsReportWhyAndLeaveTheSlotsAlone) {
    struct TCase {
        std::string Name;
        std::vector<std::string> Errors;
    };
    const std::vector<TCase> cases{
        {"/no/such/folder/libmissing.so", {"Failed to load library /no/such/folder/libmissing.so"}},
        {"libmissing-orvane.so", {"Failed to load library libmissing-orvane.so"}},
        {TestPluginDir("recorder") + "/",
         {"Empty library name!", "Failed to load library " + TestPluginDir("recorder") + "/"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        Messages.clear();
        TSlots slots;
        int marker = 0;
        slots.Slot[0] = &marker;
        EXPECT_FALSE(LoadLibProcs(test.Name, nullptr, slots.Points, EntryNames));
        EXPECT_EQ(Texts(true), test.Errors);
        EXPECT_TRUE(Texts(false).empty());
        EXPECT_EQ(slots.Slot[0].load(), &marker);
        EXPECT_EQ(LibManager().LibList().Count(), 0u);
        // The last error carries the loader's reason in the "(code) text" form.
        const std::string detail = Messages.back().Detail;
        EXPECT_EQ(detail.front(), '(');
        EXPECT_NE(detail.find(") "), std::string::npos);
        EXPECT_GT(detail.size(), detail.find(") ") + 2);
    }
}

TEST_F(OvLibUtilsTest, ANameWhoseFolderFailsGoesOnToTheSearchListThenTheLoader) {
    // The named folder does not exist, so the file name is tried in the search-list folders in
    // order; a folder given with a trailing slash works too.
    const std::vector<TPathList> lists{
        {"/no/such/folder", TestPluginDir("recorder")},
        {TestPluginDir("recorder") + "/"},
    };
    for (const auto& paths : lists) {
        TSlots slots;
        ASSERT_TRUE(LoadLibProcs("/no/such/folder/" + PluginFile, &paths, slots.Points, EntryNames));
        EXPECT_EQ(LibManager().LibList().Find(PluginFile)->FullName(), TestPlugin("recorder"));
        EXPECT_TRUE(UnloadLib(PluginFile));
    }
    // With no usable folder at all the bare name goes to the loader's own search.
    TSlots slots;
    EXPECT_FALSE(LoadLibProcs("/no/such/folder/libmissing-orvane.so", nullptr, slots.Points, EntryNames));
    // The error detail names the file the loader searched for.
    EXPECT_NE(Messages.back().Detail.find("libmissing-orvane.so"), std::string::npos);
}

TEST_F(OvLibUtilsTest, TheManagersOwnSearchListIsUsedWhenNoneIsGiven) {
    LibManager().Paths() = {TestPluginDir("recorder")};
    // With a null list, LibManager().Paths() is searched; TearDown clears it again.
    ASSERT_TRUE(LoadLibProcs(PluginFile, nullptr, Slots.Points, EntryNames));
    EXPECT_EQ(LibManager().LibList().Find(PluginFile)->FullName(), TestPlugin("recorder"));
}

TEST_F(OvLibUtilsTest, EnvironmentReferencesInTheNameAreExpanded) {
    ASSERT_EQ(setenv("ORVANE_TEST_PLUGIN_DIR", TestPluginDir("recorder").c_str(), 1), 0);
    // %NAME% references are replaced by the environment value, and LibName keeps the expanded
    // path. The variable is removed afterwards so it does not reach other tests.
    ASSERT_TRUE(LoadLibProcs("%ORVANE_TEST_PLUGIN_DIR%/" + PluginFile, nullptr, Slots.Points, EntryNames));
    EXPECT_EQ(LibManager().LibList().Find(PluginFile)->LibName(), TestPlugin("recorder"));
    unsetenv("ORVANE_TEST_PLUGIN_DIR");
}

TEST_F(OvLibUtilsTest, EmptyTablesLoadAndCountWithoutRegistering) {
    // Empty name and slot tables are accepted: the library is loaded and counted, but no table is
    // remembered.
    ASSERT_TRUE(LoadLibProcs(TestPlugin("recorder"), nullptr, TProcPoints(), TProcNames()));
    const TOvDynLibrary* lib = LibManager().LibList().Find(PluginFile);
    EXPECT_EQ(lib->RefCount(), 1);
    EXPECT_TRUE(lib->PointsList().empty());
}

TEST_F(OvLibUtilsTest, ThreeNamesForFourSlotsFailAndLeaveTheSlotsUnchanged) {
    TSlots slots;
    int marker = 0;
    slots.Slot[3] = &marker;
    const TProcNames three(EntryNames.begin(), EntryNames.begin() + 3);
    // Three names for four slots is a count mismatch, so two errors are logged. Slot 3 keeps its
    // marker now and after the unload, so the table was neither filled nor remembered.
    EXPECT_FALSE(LoadLibProcs(TestPlugin("recorder"), nullptr, slots.Points, three));

    EXPECT_EQ(Texts(true), (std::vector<std::string>{PluginFile + ": Names and procedures count do not match!",
                                                     "Failed to load procedures from " + PluginFile}));
    EXPECT_EQ(slots.Slot[0].load(), nullptr);
    EXPECT_EQ(slots.Slot[3].load(), &marker);
    // The library stays loaded and counted until its holder releases it.
    const TOvDynLibrary* lib = LibManager().LibList().Find(PluginFile);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->RefCount(), 1);
    EXPECT_TRUE(UnloadLib(PluginFile));
    EXPECT_EQ(slots.Slot[3].load(), &marker);
}

TEST_F(OvLibUtilsTest, AMissingExportLeavesItsSlotNullAndUnloadNullsTheRest) {
    TSlots slots;
    // The missing_export plugin fills the slots before the missing entry and leaves the last one
    // null, so ProcPointsAssigned reports the table incomplete. The table is still remembered, so
    // unloading nulls the filled slots.
    EXPECT_FALSE(LoadLibProcs(TestPlugin("missing_export"), nullptr, slots.Points, EntryNames));

    EXPECT_EQ(Texts(true), std::vector<std::string>{"Failed to load procedures from " + PluginFile});
    EXPECT_NE(slots.Slot[0].load(), nullptr);
    EXPECT_NE(slots.Slot[2].load(), nullptr);
    EXPECT_EQ(slots.Slot[3].load(), nullptr);
    EXPECT_FALSE(ProcPointsAssigned(slots.Points));
    EXPECT_EQ(LibManager().LibList().Find(PluginFile)->RefCount(), 1);

    EXPECT_TRUE(UnloadLib(PluginFile));
    EXPECT_TRUE(slots.AllNull());
}

TEST_F(OvLibUtilsTest, TablesAreKnownByIdentityNotByContents) {
    TSlots first;
    TSlots second;
    ASSERT_TRUE(LoadLibProcs(TestPlugin("recorder"), nullptr, first.Points, EntryNames));
    ASSERT_TRUE(LoadLibProcs(TestPlugin("recorder"), nullptr, second.Points, EntryNames));
    // A copy is the same table; a table with the same slots is not.
    const TProcPoints copy = first.Points;
    const TProcPoints look_alike{&first.Slot[0], &first.Slot[1], &first.Slot[2], &first.Slot[3]};
    EXPECT_TRUE(copy == first.Points);
    EXPECT_FALSE(look_alike == first.Points);

    // RemoveProcPoints compares tables by identity, so the look-alike removes nothing and the copy
    // removes the first table. The unloads then null only the second table.
    LibManager().RemoveProcPoints(look_alike);
    EXPECT_EQ(LibManager().LibList().Find(PluginFile)->PointsList().size(), 2u);
    LibManager().RemoveProcPoints(copy);
    EXPECT_EQ(LibManager().LibList().Find(PluginFile)->PointsList().size(), 1u);

    UnloadLib(PluginFile);
    UnloadLib(PluginFile);
    EXPECT_FALSE(first.AllNull());
    EXPECT_TRUE(second.AllNull());
}

TEST_F(OvLibUtilsTest, AClientThatGoesIsForgottenByTheManager) {
    TSlots slots;
    {
        // The client binds its handlers onto the process-wide manager and registers its table; its
        // destructor takes both off again, as the checks below show.
        TLibManagerClient client(slots.Points);
        client.BindEvents([](TLogSender, const std::string&, const std::string&) {},
                          [](TLogSender, const std::string&, const std::string&) {});
        ASSERT_TRUE(LoadLibProcs(TestPlugin("recorder"), nullptr, client.Points(), EntryNames));
    }
    EXPECT_FALSE(LibManager().OnLog);
    EXPECT_FALSE(LibManager().OnError);
    EXPECT_TRUE(LibManager().LibList().Find(PluginFile)->PointsList().empty());
    EXPECT_TRUE(UnloadLib(PluginFile));
    // The slots of a client that is gone are never written again.
    EXPECT_NE(slots.Slot[0].load(), nullptr);
}

TEST_F(OvLibUtilsTest, AManagerWithoutItsOwnListSharesTheProcessWideOne) {
    TSlots slots;
    {
        // A default-built manager keeps no list of its own and loads into the process-wide one.
        TOvLibManager manager;
        EXPECT_FALSE(manager.HasOwnList());
        ASSERT_TRUE(manager.LoadLibProcs(TestPlugin("recorder"), nullptr, slots.Points, EntryNames));
        EXPECT_TRUE(manager.ProcPoints() == slots.Points);
        EXPECT_NE(LibManager().LibList().Find(PluginFile), nullptr);
        // Without handlers of its own it reports through the process-wide manager's.
        EXPECT_EQ(Texts(false), std::vector<std::string>{"Library loaded: " + PluginFile});
        EXPECT_FALSE(manager.LoadLibProcs("libmissing-orvane.so", nullptr, slots.Points, EntryNames));
        EXPECT_EQ(Texts(true), std::vector<std::string>{"Failed to load library libmissing-orvane.so"});
    }
    // The manager that remembered the table took it off when it went.
    EXPECT_TRUE(LibManager().LibList().Find(PluginFile)->PointsList().empty());
}

TEST_F(OvLibUtilsTest, AManagerWithItsOwnListUnloadsWhatItHoldsSilentlyWhenItGoes) {
    TSlots slots;
    {
        // CreateOwner gives a manager with its own list. The library never enters the process-wide
        // list, and destroying the manager unloads it, nulls the slots and reports nothing to
        // these handlers.
        const auto manager = TOvLibManager::CreateOwner();
        ASSERT_TRUE(manager->LoadLibProcs(TestPlugin("recorder"), nullptr, slots.Points, EntryNames));
        EXPECT_EQ(manager->LibList().Count(), 1u);
        EXPECT_EQ(LibManager().LibList().Find(PluginFile), nullptr);
        EXPECT_TRUE(Messages.empty()) << "an owner reports through its own handlers only";
    }
    EXPECT_TRUE(slots.AllNull());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(OvLibUtilsTest, RaiseErrorsThrowsWithTheSendersClassAndTheDetail) {
    // With RaiseErrors on, an error throws ELibException whose text is the sender's class, the
    // message and the detail in parentheses. The detail itself starts with "(", hence "((".
    LibManager().RaiseErrors = true;
    TSlots slots;
    try {
        LoadLibProcs("libmissing-orvane.so", nullptr, slots.Points, EntryNames);
        FAIL() << "no exception";
    } catch (const ELibException& E) {
        const std::string text = E.what();
        EXPECT_EQ(text.rfind("TOvLibManager: Failed to load library libmissing-orvane.so ((", 0), 0u) << text;
        EXPECT_EQ(text.back(), ')');
    }
    // The lock was left on the way out: another thread can load.
    std::thread other([&] { EXPECT_FALSE(UnloadLib(PluginFile)); });
    other.join();
}

TEST(OvLibUtils, LastOSErrorTextGivesTheCodeAndTheSystemsText) {
    // The code in parentheses, then the system's text for that error number.
    EXPECT_EQ(LastOSErrorText(2), "(2) No such file or directory");
    EXPECT_EQ(LastOSErrorText(13), "(13) Permission denied");
}

TEST(OvLibUtils, ProcPointsAssignedAndClearProcPoints) {
    // An empty table counts as assigned because it has no null slot; one null slot makes a full
    // table unassigned.
    EXPECT_TRUE(ProcPointsAssigned(TProcPoints()));
    TSlots slots;
    int marker = 0;
    for (auto& slot : slots.Slot) {
        slot = &marker;
    }
    EXPECT_TRUE(ProcPointsAssigned(slots.Points));
    slots.Slot[1] = nullptr;
    EXPECT_FALSE(ProcPointsAssigned(slots.Points));
    ClearProcPoints(slots.Points);
    EXPECT_TRUE(slots.AllNull());
}
} // namespace
