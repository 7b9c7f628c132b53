// The program without a window, end to end: started as a user would, served, stopped with a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include "BuildConfig.h"
#include "platform/TcpSocket.h"
#include "support/ChildProcess.h"
#include "support/CommandRunner.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

// Both paths are built from the build-time output directory, so the program and the test
// certificate authority must already have been built there.
const std::string Program = std::string(ORVANE_BINARY_DIR) + "/bin/orvane-plugin-host";
const std::string CAFile = std::string(ORVANE_BINARY_DIR) + "/tls/ca.pem";
constexpr char HostName[] = ORVANE_PLUGIN_HOST_NAME;

// The program's settings file in a private configuration folder, with a log and the given ports.
class THeadlessTest : public ::testing::Test {
protected:
    // Port 0 makes the host choose ephemeral ports, which it reports in its output. The file uses
    // CRLF line ends and names a log file that later checks read.
    void WriteSettings(int HttpPort, int HttpsPort) {
        const std::string Folder = FFolder / "config/Orvane/OrvanePlugin";
        std::filesystem::create_directories(Folder);
        FLogName = FFolder / "headless.log";
        FFolder.Write(FIniPath,
                      "[Server]\r\nDomains=trusted.example\r\n[Server_HTTP]\r\nPort=" + std::to_string(HttpPort) +
                          "\r\n[Server_HTTPS]\r\nPort=" + std::to_string(HttpsPort) + "\r\n[Log]\r\nFileName=" +
                          FLogName + "\r\n");
    }
    // Only XDG_CONFIG_HOME is set, so the host looks for its settings under FFolder/config, which
    // is where FIniPath puts them.
    std::vector<std::string> Environment() const { return {"XDG_CONFIG_HOME=" + (FFolder / "config")}; }

    static int ListeningPort(const std::string& Output, const std::string& Scheme) {
        std::smatch Match;
        const std::regex Pattern("Listening: " + Scheme + "://[^:]+:([0-9]+)/");
        return std::regex_search(Output, Match, Pattern) ? std::stoi(Match[1]) : 0;
    }

    TTempFolder FFolder;
    std::string FLogName;
    const std::string FIniPath = "config/Orvane/OrvanePlugin/orvane-plugin-host.ini";
};

TEST_F(THeadlessTest, AnswersAPostOverHttpsAndStopsCleanlyOnSigterm) {
    WriteSettings(0, 0);
    // The settings file named on the command line, with the configuration folder pointing elsewhere.
    const std::string Ini = FFolder.Write("own.ini", TTempFolder::Read(FFolder / FIniPath));
    std::filesystem::remove(FFolder / FIniPath);
    TChildProcess Host(Program, {"--headless", "--ini", Ini}, Environment());
    ASSERT_TRUE(Host.Started());
    // Nothing can be queried until the host prints its "Running;" line. On failure the whole
    // output is shown.
    ASSERT_TRUE(Host.WaitForOutput("Running;", 30s)) << Host.Output();
    const int HttpsPort = ListeningPort(Host.Output(), "https");
    ASSERT_NE(HttpsPort, 0) << Host.Output();
    EXPECT_NE(ListeningPort(Host.Output(), "http"), 0) << Host.Output();

    const TCommandResult Reply = RunCommand(
        "curl -sS --max-time 20 --cacert " + ShellQuote(CAFile) + " --resolve " + HostName + ":" +
        std::to_string(HttpsPort) + ":127.0.0.1 -H 'Origin: https://trusted.example' --data-binary "
        "'{\"cmd\":\"echo\",\"data\":42}' https://" + HostName + ":" + std::to_string(HttpsPort) + "/ 2>&1");
    EXPECT_NE(Reply.Output.find("\"data\":42"), std::string::npos) << Reply.Output;
    // Without a window the GUI libraries stay out of the process, and with them most of its memory.
    const std::string Maps = TTempFolder::Read("/proc/" + std::to_string(Host.Pid()) + "/maps");
    ASSERT_NE(Maps.find("libssl"), std::string::npos) << "the process's mappings were not read";
    EXPECT_EQ(Maps.find("libQt"), std::string::npos);

    // A stop by SIGTERM must end with exit code 0 and leave the server-stopped line in the log.
    ASSERT_EQ(kill(Host.Pid(), SIGTERM), 0);
    EXPECT_EQ(Host.Wait(30s), std::optional<int>(0)) << Host.Output();
    const std::string Log = TTempFolder::Read(FLogName);
    EXPECT_NE(Log.find("HTTP/HTTPS server stopped!"), std::string::npos) << Log;
}

TEST_F(THeadlessTest, RefusesAPageOfAnUntrustedDomainAndLogsIt) {
    WriteSettings(0, 0);
    TChildProcess Host(Program, {"--headless"}, Environment());
    ASSERT_TRUE(Host.WaitForOutput("Running;", 30s)) << Host.Output();
    const int HttpPort = ListeningPort(Host.Output(), "http");
    const TCommandResult Reply =
        RunCommand("curl -sS -i --max-time 20 -H 'Origin: https://stranger.example' --data-binary "
                   "'{\"cmd\":\"version\"}' http://127.0.0.1:" + std::to_string(HttpPort) + "/ 2>&1");
    // The Origin is not in Domains, so the reply must be a bare 403.
    EXPECT_TRUE(Reply.Output.starts_with("HTTP/1.0 403\r\n")) << Reply.Output;
    // SIGINT must stop the host as cleanly as SIGTERM does.
    ASSERT_EQ(kill(Host.Pid(), SIGINT), 0);
    EXPECT_EQ(Host.Wait(30s), std::optional<int>(0)) << Host.Output();
    EXPECT_NE(Host.Output().find("untrusted domain: stranger.example"), std::string::npos) << Host.Output();
    EXPECT_NE(TTempFolder::Read(FLogName).find("stranger.example"), std::string::npos);
}

TEST_F(THeadlessTest, ExitsWithAnErrorWhenAPortIsTaken) {
    // Taken keeps listening on a system-chosen port for the whole test, so the host's HTTP bind
    // fails and the host must exit with code 1 within 60 seconds.
    TTcpSocket Taken;
    ASSERT_TRUE(Taken.CreateSocket() && Taken.Bind("localhost", "0") && Taken.Listen());
    WriteSettings(Taken.LocalPort(), 0);
    TChildProcess Host(Program, {"--headless"}, Environment());
    EXPECT_EQ(Host.Wait(60s), std::optional<int>(1)) << Host.Output();
    EXPECT_NE(Host.Output().find("[FAILED] http port " + std::to_string(Taken.LocalPort()) + " could not be bound"),
              std::string::npos)
        << Host.Output();
}

TEST_F(THeadlessTest, HelpListsTheOptionsAndAnUnknownOptionIsRefused) {
    // The exit codes expected here are 0 for help, 2 for a command line that is refused, and 1
    // when a named settings file is missing.
    TChildProcess Help(Program, {"--help"}, Environment());
    EXPECT_EQ(Help.Wait(30s), std::optional<int>(0));
    EXPECT_NE(Help.Output().find("--headless"), std::string::npos) << Help.Output();
    EXPECT_NE(Help.Output().find("--help"), std::string::npos) << Help.Output();

    TChildProcess Wrong(Program, {"--headless", "--bogus"}, Environment());
    EXPECT_EQ(Wrong.Wait(30s), std::optional<int>(2));
    EXPECT_NE(Wrong.Output().find("Unknown option: --bogus"), std::string::npos) << Wrong.Output();

    TChildProcess IniAlone(Program, {"--ini", "x.ini"}, Environment());
    EXPECT_EQ(IniAlone.Wait(30s), std::optional<int>(2));
    EXPECT_NE(IniAlone.Output().find("--ini is only understood with --headless"), std::string::npos)
        << IniAlone.Output();

    TChildProcess Missing(Program, {"--headless", "--ini", FFolder / "missing.ini"}, Environment());
    EXPECT_EQ(Missing.Wait(30s), std::optional<int>(1));
    EXPECT_NE(Missing.Output().find("Settings file not found"), std::string::npos) << Missing.Output();
}

} // namespace
