// The HTTPS listener and the host's server control over real sockets, real TLS handshakes and the sample plugin.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "host/U_PluginHost.h"
#include "integration/HostTestFixture.h"
#include "integration/HttpsTestSupport.h"
#include "logging/U_LogFile.h"
#include "platform/TcpSocket.h"
#include "support/CommandRunner.h"
#include "support/TempFolder.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"
#include "webserver/ServerChecks.h"

namespace {

using namespace std::chrono_literals;
using namespace TlsTest;

// POSTs an echo command from the listed origin. The echoed data coming back shows that the request
// reached the plugin.
std::string PostEcho(const std::string& Scheme, int Port) {
    return Curl(Scheme, Port,
                "-H 'Origin: https://trusted.example' -H 'Content-Type: application/json' "
                "--data-binary '{\"cmd\":\"echo\",\"data\":\"over TLS\"}'");
}

// Escapes the five HTML-special characters to build the expected status page body. For example,
// a<b>&'c' becomes a&lt;b&gt;&amp;&#39;c&#39;.
std::string HtmlEscaped(const std::string& Text) {
    std::string Escaped;
    for (const char C : Text) {
        switch (C) {
        case '<': Escaped += "&lt;"; break;
        case '>': Escaped += "&gt;"; break;
        case '&': Escaped += "&amp;"; break;
        case '"': Escaped += "&quot;"; break;
        case '\'': Escaped += "&#39;"; break;
        default: Escaped += C;
        }
    }
    return Escaped;
}

// Sends Request over a plain TCP connection and collects everything until the server closes it.
std::string ExchangePlain(int Port, const std::string& Request, int& LastError) {
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    TTcpSocket Client;
    EXPECT_TRUE(Client.CreateSocket());
    EXPECT_TRUE(Client.Connect("127.0.0.1", Port));
    if (!Request.empty()) {
        EXPECT_TRUE(Client.Send(Request.data(), Request.size(), 5000));
    }
    std::string Reply;
    char Buffer[4096];
    // The loop makes at most 100 reads with a 15-second wait each, and a zero count ends it.
    // LastError then tells a close by the server apart from a time-out.
    for (int Round = 0; Round < 100; ++Round) {
        const std::size_t Count = Client.Receive(Buffer, sizeof(Buffer), 15000);
        if (Count == 0) {
            break;
        }
        Reply.append(Buffer, Count);
    }
    LastError = Client.LastError();
    return Reply;
}

// Points the host log at a file (written from then on), or switches it off for an empty name.
void UseHostLog(const std::string& FileName) {
    THostLoger& Loger = *HostLoger();
    static_cast<void>(Loger.Active()); // reads the configuration once, so that it does not switch the log later
    // The tracer is switched off before the file name changes and switched on again only for a
    // non-empty name, so nothing is written while the name changes.
    Loger.Tracer().SetActive(false);
    if (!FileName.empty()) {
        Loger.SetFileName(FileName);
        Loger.Tracer().SetActive(true);
    }
}

// The host fixture with a log of its own.
class THttpsHostTest : public THostTestFixture {
protected:
    void SetUp() override {
        // The log file is chosen before the base SetUp runs, so entries written while the host is
        // set up land in this test's file.
        FLogName = FFolder / "host.log";
        UseHostLog(FLogName);
        THostTestFixture::SetUp();
    }
    void TearDown() override {
        // The base teardown runs first and the log is switched off afterwards, so entries from
        // stopping the host still reach the file.
        THostTestFixture::TearDown();
        UseHostLog("");
    }

    // Starts both listeners; their bound ports.
    std::pair<int, int> Start() {
        EXPECT_TRUE(FHost->StartServers());
        // WaitForListeners gives the HTTP and HTTPS ports as a pair. A 0 in either place means
        // that listener is not bound.
        const auto Ports = FHost->WaitForListeners(10s);
        EXPECT_NE(Ports.first, 0);
        EXPECT_NE(Ports.second, 0);
        return Ports;
    }
    std::string Log() const { return TTempFolder::Read(FLogName); }

    std::string FLogName;
};

TEST_F(THttpsHostTest, PostOverHttpsReachesThePluginAndTheCertificateVerifiesForTheHostName) {
    ASSERT_TRUE(FHost->LoadPlugin());
    const auto [HttpPort, HttpsPort] = Start();

    const std::string Reply = PostEcho("https", HttpsPort);
    EXPECT_TRUE(Reply.starts_with("HTTP/1.0 200\r\n")) << Reply;
    EXPECT_NE(Reply.find("Access-Control-Allow-Origin: https://trusted.example\r\n"), std::string::npos) << Reply;
    // The key order in the echo reply is not fixed, so both orders are accepted.
    EXPECT_TRUE(Reply.ends_with("\r\n\r\n{\"data\":\"over TLS\",\"ok\":true}") ||
                Reply.ends_with("\r\n\r\n{\"ok\":true,\"data\":\"over TLS\"}"))
        << Reply;
    // The plain HTTP port answers the same command.
    EXPECT_NE(PostEcho("http", HttpPort).find("over TLS"), std::string::npos);
    EXPECT_NE(Log().find("SSL connection initialized!"), std::string::npos);
}

TEST_F(THttpsHostTest, TheServerSendsItsCertificateAndTheAuthorityWhichVerifyForTheHostName) {
    const int HttpsPort = Start().second;
    const TCommandResult Result =
        RunCommand("openssl s_client -connect 127.0.0.1:" + std::to_string(HttpsPort) + " -servername " + HostName +
                   " -verify_hostname " + HostName + " -CAfile " + ShellQuote(CAFile) +
                   " -verify_return_error -showcerts </dev/null 2>&1");
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_NE(Result.Output.find("Verify return code: 0 (ok)"), std::string::npos) << Result.Output;
    std::size_t Certificates = 0;
    // This counts the PEM blocks in the -showcerts output. There must be exactly two: the server
    // certificate at depth 0 and the authority at depth 1.
    for (std::size_t At = Result.Output.find("-----BEGIN CERTIFICATE-----"); At != std::string::npos;
         At = Result.Output.find("-----BEGIN CERTIFICATE-----", At + 1)) {
        ++Certificates;
    }
    EXPECT_EQ(Certificates, 2U) << Result.Output;
    EXPECT_NE(Result.Output.find(std::string("0 s:CN = ") + HostName), std::string::npos) << Result.Output;
    EXPECT_NE(Result.Output.find("1 s:O = Orvane, CN = Orvane Plugin Host local authority"), std::string::npos)
        << Result.Output;
}

TEST_F(THttpsHostTest, PlainHttpToTheHttpsPortGetsNothingAndTheHandshakeErrorIsLogged) {
    const int HttpsPort = Start().second;
    int LastError = 0;
    // A plain request on the TLS port fails the handshake, and the server closes with no reply. A
    // LastError that is not a time-out shows that the close came from the server.
    EXPECT_EQ(ExchangePlain(HttpsPort, "GET / HTTP/1.0\r\n\r\n", LastError), "");
    EXPECT_NE(LastError, TTcpSocket::TimeoutError);
    const std::string Text = Log();
    EXPECT_NE(Text.find("Error while accepting SSL connection (1)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("http request"), std::string::npos) << Text;
}

TEST_F(THttpsHostTest, AClientThatSendsNothingIsDroppedAfterTheReadTimeOut) {
    // This listener runs alone with a 300 ms read time-out, far below ExchangePlain's 15-second
    // receive wait.
    const THttpsListener Listener(*FHost, 300);
    const int Port = Listener.Port;
    ASSERT_NE(Port, 0);
    int LastError = 0;
    // The client would wait far longer than the time-out; the server's close ends the wait.
    EXPECT_EQ(ExchangePlain(Port, "", LastError), "");
    EXPECT_NE(LastError, TTcpSocket::TimeoutError);
    const std::string Text = Log();
    EXPECT_NE(Text.find("Error while accepting SSL connection (110)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("TLS handshake timed out"), std::string::npos) << Text;
}

TEST_F(THttpsHostTest, StartStopAndStartAgainServeEachTime) {
    ASSERT_TRUE(FHost->LoadPlugin());
    EXPECT_FALSE(FHost->IsStarted());
    const int FirstPort = Start().second;
    EXPECT_TRUE(FHost->IsStarted());
    EXPECT_NE(PostEcho("https", FirstPort).find("over TLS"), std::string::npos);

    // After StopServers the listeners report no ports even with a zero wait, and the log records
    // the stop.
    FHost->StopServers();
    EXPECT_FALSE(FHost->IsStarted());
    EXPECT_EQ(FHost->WaitForListeners(0ms), std::make_pair(0, 0));
    EXPECT_NE(Log().find("HTTP/HTTPS server stopped!"), std::string::npos);

    // A second start binds again, and the new port serves the echo too.
    const int SecondPort = Start().second;
    EXPECT_TRUE(FHost->IsStarted());
    EXPECT_NE(PostEcho("https", SecondPort).find("over TLS"), std::string::npos);
}

TEST_F(THttpsHostTest, StartingAStartedHostOrStoppingAStoppedOneDoesNothingAndLogsNothing) {
    // Stopping a host that never started must write no stop entry.
    FHost->StopServers();
    EXPECT_EQ(Log().find("Stopping"), std::string::npos);
    Start();
    const std::string Before = Log();
    EXPECT_NE(Before.find("HTTP/HTTPS server started!"), std::string::npos);
    // A second StartServers returns false and leaves the log exactly as it was.
    EXPECT_FALSE(FHost->StartServers());
    EXPECT_EQ(Log(), Before);
    EXPECT_TRUE(FHost->IsStarted());
}

TEST_F(THttpsHostTest, StatusTextOfAStoppedHostWithoutLibraryOrLog) {
    // With the log switched off and no plugin loaded, the whole status text is predictable. It
    // consists of the program path and version, the server and library lines, the address and
    // OpenSSL reports, and the log line, joined by CRLF.
    UseHostLog("");
    const std::string Program = ExeFullName();
    const std::string Expected = "Путь к хост-приложению: " + Program + "\r\nВерсия хост-приложения: " +
                                 GetFileVersion(Program) + "\r\nСервер не запущен!\r\nБиблиотека не загружена!\r\n" +
                                 AddressStatusText() + "\r\n" + OpenSSLStatusText() + "\r\nЖурнал не ведется!";
    EXPECT_EQ(FHost->GetStatusText(), Expected);
}

TEST_F(THttpsHostTest, StatusTextOfARunningHostNamesPortsLibraryAndLog) {
    ASSERT_TRUE(FHost->LoadPlugin());
    Start();
    const std::string Text = FHost->GetStatusText();
    // The ports line reads 0 / 0 even though Start found both listeners on non-zero ports, so it
    // does not show the bound ports.
    EXPECT_NE(Text.find("\r\nРежим: HTTP/HTTPS\r\nПорты: 0 / 0\r\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\r\nБиблиотека: " + FHost->PluginFileName() + "\r\nВерсия библиотеки: " +
                        FHost->PluginVersion() + "\r\n"),
              std::string::npos)
        << Text;
    // The log file line comes last, with no trailing CRLF.
    EXPECT_TRUE(Text.ends_with("\r\nФайл журнала: " + HostLoger()->FileName())) << Text;
    EXPECT_EQ(HostLoger()->FileName(), FLogName);
    EXPECT_FALSE(Text.ends_with("\r\n"));
}

TEST_F(THttpsHostTest, StatusPageAnswersAnyOriginWithTheEscapedStatusText) {
    // A log file name containing HTML-special characters shows whether the status page escapes the
    // text it embeds.
    const std::string OddLog = FFolder / "a<b>&'c'.log";
    UseHostLog(OddLog);
    const auto [HttpPort, HttpsPort] = Start();
    for (const auto& [Scheme, Port] : {std::pair<std::string, int>{"http", HttpPort}, {"https", HttpsPort}}) {
        // Without --data curl sends a GET, and even from an unlisted origin it gets the status
        // page with 200 on both schemes.
        const std::string Reply = Curl(Scheme, Port, "-H 'Origin: https://untrusted.example'");
        EXPECT_TRUE(Reply.starts_with("HTTP/1.0 200\r\nContent-Type: text/html; charset=utf-8\r\n")) << Reply;
        const std::string Body = Reply.substr(Reply.find("\r\n\r\n") + 4);
        // The body must be exactly the fixed heading followed by the escaped status text inside
        // pre.
        EXPECT_EQ(Body, "<b>Orvane Plugin Host</b><br/><pre>" + HtmlEscaped(FHost->GetStatusText()) + "</pre>");
        EXPECT_NE(Body.find("a&lt;b&gt;&amp;&#39;c&#39;.log</pre>"), std::string::npos) << Body;
        EXPECT_NE(Body.find("\r\nРежим: HTTP/HTTPS\r\n"), std::string::npos) << Body;
    }
}

} // namespace
