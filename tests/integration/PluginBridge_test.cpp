/*
 * Integration tests of the plugin host's bridge to a loaded library through LoadPlugin,
 * ProcessCommand and UnloadPlugin. The first two tests use the sample plugin: its log messages,
 * its JSON commands, and which requests make ProcessCommand return false. The rest point the
 * library search path at one test plugin kind with UseTestPlugin and watch it through hook exports
 * fetched with LoadedExport. They cover how the request and reply cross in a prepare call and a
 * receive call, how library failures become false with an empty reply and a log record, reference
 * counting of repeated loads, and how unloading waits for a command still inside the library or
 * gives up on it.
 */
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "BuildConfig.h"
#include "integration/PluginTestSupport.h"

using namespace plugintest;
using nlohmann::json;

namespace {

TEST_F(PluginHostTest, TheSamplePluginLoadsByItsBareNameAndDigestsThroughProcessCommand) {
    ASSERT_TRUE(Host.LoadPlugin());
    EXPECT_TRUE(Host.IsPluginLoaded());
    EXPECT_EQ(Host.PluginFileName(), BinDir + "/" + PluginLibraryName);
    EXPECT_EQ(Host.PluginVersion(), ORVANE_VERSION);

    const std::string data = "abc";
    for (const auto& [alg, method] : {std::pair{"sha256", EVP_sha256()}, std::pair{"sha512", EVP_sha512()}}) {
        std::string reply;
        const json request{{"cmd", "digest"}, {"alg", alg}, {"data", Base64(data)}};
        ASSERT_TRUE(Host.ProcessCommand(request.dump(), reply)) << alg;
        const json answer = json::parse(reply);
        EXPECT_EQ(answer.at("digest"), HexDigest(method, data)) << alg;
    }
    std::string reply;
    // The same request written as literal JSON and checked against a fixed digest, so the result
    // does not rest only on the Base64 and HexDigest helpers.
    ASSERT_TRUE(Host.ProcessCommand(R"({"cmd":"digest","alg":"sha256","data":"YWJj"})", reply));
    EXPECT_EQ(json::parse(reply).at("digest"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_TRUE(Host.UnloadPlugin());
    EXPECT_FALSE(Host.IsPluginLoaded());
    EXPECT_EQ(Host.PluginFileName(), "");
    EXPECT_EQ(Host.PluginVersion(), "");
    EXPECT_TRUE(AllSlotsNull());

    const auto messages = Logged("Message");
    // The first command logs records 2 and 3, and the later commands add further pairs, so only
    // the last record is checked for the unload message.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[0], std::string("Library loaded: ") + PluginLibraryName);
    EXPECT_EQ(messages[1], std::string("Library version: ") + ORVANE_VERSION);
    EXPECT_EQ(messages[2], "Processing command...");
    EXPECT_EQ(messages[3], "Command processed.");
    EXPECT_EQ(messages.back(), std::string("Unloaded library ") + PluginLibraryName);
    EXPECT_TRUE(Logged("Error").empty());
}

TEST_F(PluginHostTest, TheSamplePluginAnswersItsCommandsAndRefusesMalformedRequests) {
    ASSERT_TRUE(Host.LoadPlugin());
    struct TCase {
        std::string Request;
        bool Success;
        json Reply;
    };
    // Requests the plugin turns down by their content still return true with ok false in the
    // reply. The last request is 22 bytes: the 17 of the version command, a zero byte and four
    // more. It fails, which shows the host passes the full length instead of stopping at the zero.
    const std::vector<TCase> cases{
        {R"({"cmd":"version"})", true, {{"ok", true}, {"name", "npOrvanePlugin"}, {"version", ORVANE_VERSION}}},
        {R"({"cmd":"echo","data":{"a":[1,"two",null]}})", true, {{"ok", true}, {"data", {{"a", {1, "two", nullptr}}}}}},
        {R"({"cmd":"digest","alg":"md5","data":"YWJj"})",
         true,
         {{"ok", false}, {"error", "unsupported digest algorithm"}}},
        {R"({"cmd":"digest","alg":"sha256","data":"***"})", true, {{"ok", false}, {"error", "\"data\" is not base64"}}},
        {R"({"cmd":"dance"})", true, {{"ok", false}, {"error", "unknown command"}}},
        {"", false, {}},
        {"not json", false, {}},
        {R"(["cmd","version"])", false, {}},
        {R"({"cmd":7})", false, {}},
        {std::string("{\"cmd\":\"version\"}\0tail", 22), false, {}},
    };
    for (const auto& test : cases) {
        std::string reply;
        EXPECT_EQ(Host.ProcessCommand(test.Request, reply), test.Success) << test.Request;
        if (test.Success) {
            EXPECT_EQ(json::parse(reply), test.Reply) << test.Request;
        } else {
            EXPECT_EQ(reply, "") << test.Request;
        }
    }
}

TEST_F(PluginHostTest, TheRequestArrivesWholeWithItsZeroByteCountedAndTheReplyHasThePreparedSize) {
    UseTestPlugin("recorder");
    ASSERT_TRUE(Host.LoadPlugin());
    const auto last_request = LoadedExport<TTestPlugin_LastRequest>("TestPlugin_LastRequest");
    ASSERT_NE(last_request, nullptr);
    for (const std::string& body : {std::string(), std::string("a\0b\0", 4), std::string(1000, 'x')}) {
        std::string reply;
        ASSERT_TRUE(Host.ProcessCommand(body, reply));
        // One byte longer than the body and prefilled with '?', so the check shows every byte was
        // copied, including the terminator.
        std::string seen(body.size() + 1, '?');
        // The plugin saw a RequestLength of the body size plus one, because the host appends a
        // zero byte and counts it; e.g. the 4-byte body with inner zeros arrives as 5 bytes ending
        // in zero.
        EXPECT_EQ(last_request(seen.data(), static_cast<int32_t>(seen.size())), body.size() + 1);
        EXPECT_EQ(seen, body + '\0');
        // The receive call writes 1 into the size; the reply is still what the prepare call announced.
        EXPECT_EQ(reply, "reply:" + body);
    }
}

TEST_F(PluginHostTest, FailuresOfTheLibraryGiveFalseAndAnEmptyReply) {
    struct TCase {
        const char* Kind;
        bool Success;
        int32_t Receives;
        const char* DataID;
        const char* Logged;
    };
    // negative_prepare never reaches the receive call, and negative_receive reaches it once.
    // zero_reply announces size 0, so the host succeeds with an empty reply and makes no receive
    // call. The exception from throwing is caught and logged with its type and message.
    const TCase cases[] = {
        {"negative_prepare", false, 0, "Error", "ProcessCommand: Error preparing reply!"},
        {"negative_receive", false, 1, "Error", "ProcessCommand: Error receiving reply!"},
        {"zero_reply", true, 0, "Message", "Command processed."},
        {"throwing", false, 0, "Error", "Processing error: Exception runtime_error: thrown inside the plugin"},
    };
    // Only the throwing kind's WS_Initialize throws, so its record is absent before the loop and
    // present after it.
    EXPECT_FALSE(WasLogged("Error", "Library initialization: Exception runtime_error: "
                                    "initialisation failed inside the plugin"));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Kind);
        UseTestPlugin(test.Kind);
        // An exception from the library's initialisation is logged; the load still counts.
        ASSERT_TRUE(Host.LoadPlugin());
        std::string reply = "stale";
        EXPECT_EQ(Host.ProcessCommand("request", reply), test.Success);
        EXPECT_EQ(reply, "");
        const TTestPluginCounters counters = Counters();
        EXPECT_EQ(counters.Initialize, 1);
        EXPECT_EQ(counters.Receive, test.Receives);
        EXPECT_TRUE(WasLogged(test.DataID, test.Logged));
        EXPECT_TRUE(Host.UnloadPlugin());
    }
    EXPECT_TRUE(WasLogged("Error", "Library initialization: Exception runtime_error: "
                                   "initialisation failed inside the plugin"));
}

TEST_F(PluginHostTest, NothingLoadedMeansNoExecutor) {
    std::string reply = "stale";
    EXPECT_FALSE(Host.ProcessCommand(R"({"cmd":"version"})", reply));
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(Host.IsPluginLoaded());
    EXPECT_EQ(Host.PluginFileName(), "");
    EXPECT_EQ(Host.PluginVersion(), "");
    EXPECT_EQ(Logged("Error"), std::vector<std::string>{"No executor! Library not loaded?"});
}

TEST_F(PluginHostTest, UnloadWithoutLoadCallsNothingAndClearsTheManagersEvents) {
    LibManager().OnLog = [](TLogSender, const std::string&, const std::string&) {};
    LibManager().OnError = [](TLogSender, const std::string&, const std::string&) {};
    EXPECT_FALSE(Host.UnloadPlugin());
    EXPECT_FALSE(LibManager().OnLog);
    EXPECT_FALSE(LibManager().OnError);
    EXPECT_TRUE(Logged("Error").empty());
    EXPECT_TRUE(Logged("Message").empty());
}

TEST_F(PluginHostTest, EachLoadIsOneHolderAndEachUnloadShutsTheLibraryDownOnce) {
    UseTestPlugin("recorder");
    ASSERT_TRUE(Host.LoadPlugin());
    ASSERT_TRUE(Host.LoadPlugin());
    // A second load of the same library adds a holder to the one list entry instead of making a
    // second entry, yet it calls WS_Initialize again.
    EXPECT_EQ(LibManager().LibList().Count(), 1u);
    EXPECT_EQ(LibManager().LibList().Find(PluginLibraryName)->RefCount(), 2);
    EXPECT_EQ(Counters().Initialize, 2);

    // The first unload drops one holder: WS_Shutdown runs once, but the library stays loaded and
    // still takes commands.
    EXPECT_TRUE(Host.UnloadPlugin());
    EXPECT_TRUE(Host.IsPluginLoaded());
    EXPECT_EQ(Counters().Shutdown, 1);
    std::string reply;
    EXPECT_TRUE(Host.ProcessCommand("still here", reply));

    EXPECT_TRUE(Host.UnloadPlugin());
    EXPECT_FALSE(Host.IsPluginLoaded());
    EXPECT_TRUE(AllSlotsNull());
    EXPECT_FALSE(Host.ProcessCommand("gone", reply));
    const auto messages = Logged("Message");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string("Library loaded: ") + PluginLibraryName), 1);
}

TEST_F(PluginHostTest, AMissingExportFailsTheLoadButTheFoundSlotsStayUsableUntilUnload) {
    UseTestPlugin("missing_export");
    // The load fails for lack of WS_Shutdown before WS_Initialize is called. The library still
    // stays loaded, with the exports that were found in their slots, so commands work until the
    // unload clears them.
    EXPECT_FALSE(Host.LoadPlugin());
    EXPECT_EQ(Logged("Error"),
              std::vector<std::string>{std::string("Failed to load procedures from ") + PluginLibraryName});
    EXPECT_TRUE(Host.IsPluginLoaded());
    EXPECT_EQ(Counters().Initialize, 0);
    EXPECT_NE(Host.WS_ExecuteEx.load(), nullptr);
    EXPECT_EQ(Host.WS_Shutdown.load(), nullptr);
    std::string reply;
    EXPECT_TRUE(Host.ProcessCommand("x", reply));
    EXPECT_EQ(reply, "reply:x");

    EXPECT_TRUE(Host.UnloadPlugin());
    EXPECT_FALSE(Host.IsPluginLoaded());
    EXPECT_TRUE(AllSlotsNull());
}

// A command blocked inside the slow test plugin, run on its own thread.
class SlowCommand {
public:
    // std::async with launch::async runs the command on its own thread. The future yields true
    // only for success with the reply "done", and its destructor waits for the command, so a
    // SlowCommand leaving scope blocks until the plugin is released.
    explicit SlowCommand(TPluginHost& Host)
        : FResult(std::async(std::launch::async, [&Host] {
              std::string reply;
              return Host.ProcessCommand("block", reply) && reply == "done";
          })) {}
    std::future<bool>& Result() { return FResult; }

private:
    std::future<bool> FResult;
};

TEST_F(PluginHostTest, UnloadWaitsUntilTheRunningCommandHasLeftTheLibrary) {
    UseTestPlugin("slow");
    ASSERT_TRUE(Host.LoadPlugin());
    // The test's own calls into the library (release, counters) are not counted by the host, so the library is
    // kept mapped for them; the host's waiting shows in the order of shutdown and command.
    ASSERT_TRUE(LibManager().LibList().Find(PluginLibraryName)->Pin());
    const auto wait_entered = LoadedExport<TTestPlugin_WaitEntered>("TestPlugin_WaitEntered");
    const auto release = LoadedExport<TTestPlugin_Release>("TestPlugin_Release");
    const auto counters = LoadedExport<TTestPlugin_Counters>("TestPlugin_Counters");
    SlowCommand command(Host);
    // Unloading starts only once the command is known to be blocked inside the library's prepare
    // call.
    ASSERT_TRUE(wait_entered(10000));

    auto unloaded = std::async(std::launch::async, [this] { return Host.UnloadPlugin(); });
    // Once the unload is waiting, new commands are refused (and never reach the library).
    std::string reply;
    // Pings go through until the unload starts waiting; the loop stops at the first refusal and is
    // bounded by 10000 tries of about 1 ms each.
    for (int i = 0; i < 10000 && Host.ProcessCommand("ping", reply); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(Host.ProcessCommand("ping", reply));
    EXPECT_TRUE(Host.IsPluginLoaded()) << "released under a running command";

    // Lets the blocked prepare call return, so the command can finish and the waiting unload can
    // go on.
    release();
    EXPECT_TRUE(command.Result().get());
    EXPECT_TRUE(unloaded.get());
    EXPECT_FALSE(Host.IsPluginLoaded());
    EXPECT_TRUE(AllSlotsNull());
    TTestPluginCounters seen{};
    counters(&seen);
    EXPECT_EQ(seen.Shutdown, 1);
    // WS_Shutdown ran once, and only after the command had left WS_ExecuteEx.
    EXPECT_EQ(seen.ShutdownDuringCommand, 0);
}

TEST_F(PluginHostTest, ACommandStillInsideAfterTheBoundKeepsTheLibraryMapped) {
    UseTestPlugin("slow");
    ASSERT_TRUE(Host.LoadPlugin());
    const auto wait_entered = LoadedExport<TTestPlugin_WaitEntered>("TestPlugin_WaitEntered");
    const auto release = LoadedExport<TTestPlugin_Release>("TestPlugin_Release");
    const auto counters = LoadedExport<TTestPlugin_Counters>("TestPlugin_Counters");
    TTestPluginCounters before{};
    counters(&before);
    SlowCommand command(Host);
    ASSERT_TRUE(wait_entered(10000));

    // With a 50 ms bound the unload stops waiting for the blocked command: it returns true and
    // clears the slots, but WS_Shutdown is not called and the code stays mapped.
    Host.SetCommandDrainTimeout(std::chrono::milliseconds(50));
    EXPECT_TRUE(Host.UnloadPlugin());
    EXPECT_FALSE(Host.IsPluginLoaded());
    EXPECT_TRUE(AllSlotsNull());

    // The code is still mapped: the command finishes and the hooks still answer.
    release();
    EXPECT_TRUE(command.Result().get());
    TTestPluginCounters seen{};
    counters(&seen);
    EXPECT_EQ(seen.Shutdown, before.Shutdown) << "shut down under a running command";
    const auto errors = Logged("Error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Plugin commands still running after 50 ms", 0), 0u) << errors[0];
}

} // namespace
