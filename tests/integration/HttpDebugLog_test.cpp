/*
 * Checks the HTTP debug records the host writes to its log. Each HttpDebugLog case writes a
 * settings file into a new temporary configuration folder, then starts this same test binary
 * again, filtered to HttpDebugLogChild and with a marker variable set. The child loads the plugin,
 * starts an HTTP listener, posts one echo command and stops. The parent then reads the trace log
 * the child left behind and looks up records by their Value field. Without the marker variable the
 * child case skips itself, so an ordinary run of this binary does nothing in it.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/U_PluginHost.h"
#include "integration/HttpTestClient.h"
#include "settings/U_Settings.h"
#include "systools/OvSysTools.h"
#include "unit/logging/LogTestSupport.h"
#include "webserver/U_WebServer.h"

// environ is passed to posix_spawn so the child inherits XDG_CONFIG_HOME and the marker variable
// that the scoped variables have just set.
extern char** environ;

// The host log and the body switch come from the program's ini file, read while the program starts, so each
// case runs a fresh copy of this test program with a configuration folder of its own.

namespace {

constexpr const char* ChildVariable = "ORVANE_HTTP_DEBUG_LOG_CHILD";
constexpr char Secret[] = "PIN-4711";

std::string CommandBody() { return std::string(R"({"cmd":"echo","data":")") + Secret + "\"}"; }

// /proc/self/exe starts this very binary again. The result is the child's exit code, or -1 if it
// could not be spawned or did not exit normally. waitpid is retried when a signal interrupts it.
int RunChild() {
    logtest::TScopedEnv child(ChildVariable, "1");
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=HttpDebugLogChild.*";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs one command through a listener in a child whose ini file holds LogSection; the records of its host log.
std::vector<logtest::TTraceRecord> ServeOneCommand(const std::string& LogSection) {
    logtest::TTempDir dir;
    logtest::TScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    const std::string folder = dir / "Orvane/OrvanePlugin";
    std::filesystem::create_directories(folder);
    // Only the file name is taken from GetIniFileName. The folder is built explicitly under the
    // temporary configuration root.
    const std::string ini_name = std::filesystem::path(GetIniFileName()).filename().string();
    // Port=0 gives the listener an ephemeral port. LogSection is appended inside the [Log]
    // section, for example "Bodies=1\n".
    logtest::WriteBytes(folder + "/" + ini_name, "[Server]\nDomains=trusted.example\n[Server_HTTP]\nPort=0\n[Log]\n"
                                                 "FileName=" + dir / "host.log" + "\n" + LogSection);
    EXPECT_EQ(RunChild(), 0);
    return logtest::ReadTraceLog(dir / "host.log").Records;
}

// Returns the first record whose Value field is exactly Value, or nullptr if there is none.
const logtest::TTraceRecord* FindRecord(const std::vector<logtest::TTraceRecord>& Records, const std::string& Value) {
    for (const auto& record : Records)
        if (record.Field("Value") == Value)
            return &record;
    return nullptr;
}

} // namespace

TEST(HttpDebugLogChild, ServesOneCommand) {
    if (!std::getenv(ChildVariable))
        GTEST_SKIP() << "a child of the HttpDebugLog tests";
    TPluginHost host;
    ASSERT_TRUE(host.LoadPlugin());
    auto listener = StartDaemon<ThttpDaemon>(host, host.Settings().Server_RPC(), nullptr);
    // WaitForBind gives the bound port, or 0 if nothing was bound within five seconds.
    const int port = listener->WaitForBind(std::chrono::seconds(5));
    ASSERT_NE(port, 0);
    const std::string body = CommandBody();
    // Content-Length is computed from the body, so the listener reads exactly one complete
    // request.
    const auto reply = HttpTest::RawExchange(port, "POST / HTTP/1.1\r\nOrigin: https://trusted.example\r\n"
                                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(reply.Bytes.starts_with("HTTP/1.0 200\r\n")) << reply.Bytes;
    listener->Stop();
    host.UnloadPlugin();
}

TEST(HttpDebugLog, EveryStepIsRecordedAndBodiesOnlyAsSizeAndDigest) {
    const auto records = ServeOneCommand("");
    for (const char* value : {"Variables:", "Headers:", "Data:", "Reply: Status = 200", "Reply [POST]: WriteBuffer done.",
                              "Reply: SendReply done."})
        EXPECT_NE(FindRecord(records, value), nullptr) << value;
    const auto* variables = FindRecord(records, "Variables:");
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(variables->Field("Params"), "Method=POST\r\nURI=/\r\nProtocol=HTTP/1.1: \r\n");
    const auto* data = FindRecord(records, "Data:");
    ASSERT_NE(data, nullptr);
    // By default the request body appears only as its size followed by a SHA-256 digest.
    EXPECT_TRUE(data->Field("Params").starts_with(std::to_string(CommandBody().size()) + " bytes, SHA-256 ")) << data->Field("Params");
    const auto* reply = FindRecord(records, "Reply: Status = 200");
    ASSERT_NE(reply, nullptr);
    EXPECT_NE(reply->Field("Params").find("Access-Control-Allow-Origin: https://trusted.example"), std::string::npos);
    // No record anywhere may contain the secret, including the echoed reply, since by default
    // bodies appear only as size and digest.
    for (const auto& record : records)
        EXPECT_EQ(record.Block.find(Secret), std::string::npos) << record.Field("Value");
}

TEST(HttpDebugLog, BodiesSwitchWritesThemWhole) {
    const auto records = ServeOneCommand("Bodies=1\n");
    const auto* data = FindRecord(records, "Data:");
    ASSERT_NE(data, nullptr);
    // With Bodies=1 the request body is logged in full, and because echo returns its data, so is
    // the reply.
    EXPECT_NE(data->Field("Params").find(Secret), std::string::npos) << data->Field("Params");
    const auto* reply = FindRecord(records, "Reply [POST]: WriteBuffer done.");
    ASSERT_NE(reply, nullptr);
    EXPECT_NE(reply->Field("Params").find(Secret), std::string::npos) << reply->Field("Params");
}
