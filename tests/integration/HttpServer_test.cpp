/*
 * Drives one HTTP listener over real loopback sockets. Each fixture test writes a settings file
 * that lists one domain and asks for port 0, then builds a plugin host from it. StartListener
 * starts the daemon and waits for the bound port. Requests go out byte for byte through
 * RawExchange, and Ask masks the Date value so whole replies can be compared exactly. The tests
 * cover routing by method, path and origin, failed and oversized reads, the connect callback,
 * stopping, and the port and status checks.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/U_PluginHost.h"
#include "integration/HttpTestClient.h"
#include "settings/U_Settings.h"
#include "webserver/U_WebServer.h"

using namespace HttpTest;

namespace {

constexpr char Trusted[] = "https://trusted.example";
// The Date value differs on every reply, so it is written as * here to match what WithoutDate
// leaves.
constexpr char StandardLines[] = "Content-length: 0\r\nConnection: close\r\nDate: *\r\nServer: Test/1.0\r\n\r\n";
constexpr char CorsLines[] = "Access-Control-Allow-Origin: https://trusted.example\r\n"
                             "Access-Control-Allow-Headers: content-type, x-compress\r\n"
                             "Content-Type: text/html\r\n";

// Builds a complete HTTP/1.1 POST with Content-Length counted from Body. Headers are pasted
// between the Host line and Content-Length, so each of their lines must end with CRLF.
std::string Post(const std::string& Path, const std::string& Headers, const std::string& Body) {
    return "POST " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Headers +
           "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override {
        Folder.Write("host.ini", "[Server]\r\nDomains=trusted.example\r\n[Server_HTTP]\r\nPort=0\r\n");
        Host = std::make_unique<TPluginHost>(Folder / "host.ini");
        // A short read time-out makes the server give up on incomplete requests well before
        // RawExchange's ten-second wait. That lets the failed-read tests see the server close.
        Options.ReadTimeoutMs = 300;
        Options.SendTimeoutMs = 1000;
        Options.ServerName = "Test/1.0";
    }

    void TearDown() override {
        // The listener, which was started with a reference to the host, is destroyed before the
        // plugin is unloaded and the host is reset.
        Listener.reset();
        if (Host && Host->IsPluginLoaded())
            Host->UnloadPlugin();
        Host.reset();
    }

    void StartListener() {
        // The connect callback stamps the host's last-connect time.
        // ClearedOnConnectNoLongerTouchesTheHost replaces it with nullptr.
        Listener = StartDaemon<ThttpDaemon>(*Host, Host->Settings().Server_RPC(), [this] { Host->UpdateLastConnect(); },
                                            Options);
        // WaitForBind gives 0 when nothing was bound within five seconds, which the assertion
        // turns into a test failure.
        Port = Listener->WaitForBind(std::chrono::seconds(5));
        ASSERT_NE(Port, 0);
    }

    std::string Ask(const std::string& Request) { return WithoutDate(RawExchange(Port, Request).Bytes); }

    TTempFolder Folder;
    std::unique_ptr<TPluginHost> Host;
    THttpOptions Options;
    std::unique_ptr<ThttpDaemon> Listener;
    int Port = 0;
};

TEST_F(HttpServer, DispatchAnswersByMethodPathAndOrigin) {
    ASSERT_TRUE(Host->LoadPlugin());
    StartListener();
    const std::string origin = std::string("Origin: ") + Trusted + "\r\n";
    struct TCase {
        const char* Name;
        std::string Request;
        std::string Reply;
    };
    // Each case pairs a raw request with the whole reply expected after the Date mask. A preflight
    // gets CORS lines only from the listed origin. A query string is part of the path, so /?a=1
    // finds no route, and method names are case-sensitive. A POST is refused with 403 if it has
    // neither Origin nor Referer, or if its Referer is unlisted even though its Origin is listed.
    // A failing command still carries the CORS lines. A request line without a protocol gets a
    // bare status line.
    const std::vector<TCase> cases = {
        {"PreflightThroughStarFallback", "OPTIONS / HTTP/1.1\r\n" + origin + "\r\n",
         std::string("HTTP/1.0 200\r\n") + CorsLines + StandardLines},
        {"PreflightFromUntrustedOrigin", "OPTIONS / HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n",
         std::string("HTTP/1.0 403\r\n") + StandardLines},
        {"UnregisteredPath", "OPTIONS /x HTTP/1.1\r\n" + origin + "\r\n", std::string("HTTP/1.0 404\r\n") + StandardLines},
        {"QueryMakesAnotherPath", Post("/?a=1", origin, "{}"), std::string("HTTP/1.0 404\r\n") + StandardLines},
        {"MethodCaseMatters", "post / HTTP/1.1\r\n" + origin + "\r\n", std::string("HTTP/1.0 405\r\n") + StandardLines},
        {"PutNotRegistered", "PUT / HTTP/1.1\r\n" + origin + "\r\n", std::string("HTTP/1.0 405\r\n") + StandardLines},
        {"PostToStar", Post("*", origin, "{}"), std::string("HTTP/1.0 405\r\n") + StandardLines},
        {"NoOriginNoReferer", Post("/", "", "{\"cmd\":\"version\"}"), std::string("HTTP/1.0 403\r\n") + StandardLines},
        {"UntrustedReferer", Post("/", origin + "Referer: https://evil.example/page\r\n", "{\"cmd\":\"version\"}"),
         std::string("HTTP/1.0 403\r\n") + StandardLines},
        {"FailedCommandKeepsCorsLines", Post("/", origin, "not json"),
         std::string("HTTP/1.0 500\r\n") + CorsLines + StandardLines},
        {"NoProtocolNoHeaders", "OPTIONS /x\r\n", "HTTP/1.0 404\r\n"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(Ask(item.Request), item.Reply) << item.Name;
}

TEST_F(HttpServer, CommandReachesThePluginAndItsReplyComesBack) {
    ASSERT_TRUE(Host->LoadPlugin());
    StartListener();
    const std::string reply = Ask(Post("/", std::string("Origin: ") + Trusted + "\r\n", R"({"cmd":"echo","data":"abc"})"));
    // The body starts after the first blank line. Its length depends on the plugin's output, so
    // the header block is compared against a Content-length computed from the body rather than
    // against StandardLines.
    const auto body_start = reply.find("\r\n\r\n");
    ASSERT_NE(body_start, std::string::npos) << reply;
    const std::string body = reply.substr(body_start + 4);
    EXPECT_NE(body.find(R"("data":"abc")"), std::string::npos) << body;
    EXPECT_EQ(reply.substr(0, body_start + 4), std::string("HTTP/1.0 200\r\n") + CorsLines + "Content-length: " +
                                                   std::to_string(body.size()) +
                                                   "\r\nConnection: close\r\nDate: *\r\nServer: Test/1.0\r\n\r\n");
}

TEST_F(HttpServer, CommandWithoutPluginFailsWith500) {
    // No LoadPlugin here: the listener still runs and answers a command from the listed origin
    // with 500 plus the CORS lines.
    StartListener();
    EXPECT_EQ(Ask(Post("/", std::string("Origin: ") + Trusted + "\r\n", R"({"cmd":"version"})")),
              std::string("HTTP/1.0 500\r\n") + CorsLines + StandardLines);
}

TEST_F(HttpServer, CurlPostFromTrustedOrigin) {
    ASSERT_TRUE(Host->LoadPlugin());
    StartListener();
    // The 2>&1 sends the shell's own error into the pipe, so a missing curl shows up as "not
    // found" in the output and the test is skipped rather than failed.
    const std::string command = "curl -si --max-time 10 -X POST -H 'Origin: " + std::string(Trusted) +
                                "' --data '{\"cmd\":\"version\"}' http://127.0.0.1:" + std::to_string(Port) + "/ 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    std::array<char, 4096> buffer{};
    // fread gives 0 at the end of the stream, which ends the loop once curl has exited.
    while (const std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe.get()))
        output.append(buffer.data(), read);
    if (output.find("not found") != std::string::npos)
        GTEST_SKIP() << "curl is not installed";
    EXPECT_TRUE(output.starts_with("HTTP/1.0 200\r\n")) << output;
    EXPECT_NE(output.find(CorsLines), std::string::npos) << output;
    EXPECT_NE(output.find("\"ok\":true"), std::string::npos) << output;
}

TEST_F(HttpServer, FailedReadsGetNoReply) {
    StartListener();
    struct TCase {
        const char* Name;
        std::string Request;
    };
    // None of these can be answered: a bare method, an unknown protocol, a body shorter than its
    // Content-Length, and a connection that sends nothing. The server must close each one without
    // sending a byte.
    const std::vector<TCase> cases = {
        {"MethodAlone", "POST\r\n\r\n"},
        {"ForeignProtocol", "GET / FOO/1.0\r\n\r\n"},
        {"BodyShorterThanAnnounced", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
        {"SilentClient", ""},
    };
    for (const auto& item : cases) {
        const TRawReply reply = RawExchange(Port, item.Request);
        EXPECT_EQ(reply.Bytes, "") << item.Name;
        // Closed is set only when the socket reported the peer's close. A server that simply stays
        // silent until RawExchange's time-out therefore fails this check.
        EXPECT_TRUE(reply.Closed) << item.Name;
    }
}

TEST_F(HttpServer, OverLimitRequestsGetTheirStatus) {
    StartListener();
    std::string many_headers = "GET / HTTP/1.1\r\n";
    // i runs from 0 through MaxHeaderLines inclusive, which is one header line over the limit and
    // must give 431.
    for (std::size_t i = 0; i <= HttpLimits::MaxHeaderLines; ++i)
        many_headers += "X-Line: " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Ask(many_headers + "\r\n"), std::string("HTTP/1.0 431\r\n") + StandardLines);
    // 2147483647 is the largest signed 32-bit value. The server answers 413 without receiving any
    // body at all.
    EXPECT_EQ(Ask("POST / HTTP/1.1\r\nContent-Length: 2147483647\r\n\r\n"),
              std::string("HTTP/1.0 413\r\n") + StandardLines);
}

TEST_F(HttpServer, EveryAcceptedConnectionUpdatesLastConnect) {
    EXPECT_EQ(Host->LastConnect(), 0.0);
    StartListener();
    // Even a request the server cannot parse counts as a connect, because the stamp is taken for
    // each accepted connection.
    RawExchange(Port, "POST\r\n\r\n");
    const TDateTime first = Host->LastConnect();
    EXPECT_GT(first, 0.0);
    RawExchange(Port, "POST\r\n\r\n");
    // The check is GE rather than GT because two connects can fall on the same clock value.
    EXPECT_GE(Host->LastConnect(), first);
}

TEST_F(HttpServer, ClearedOnConnectNoLongerTouchesTheHost) {
    StartListener();
    // A callback cleared after the listener has started must already be ignored for the next
    // connection.
    Listener->SetOnConnect(nullptr);
    RawExchange(Port, "POST\r\n\r\n");
    EXPECT_EQ(Host->LastConnect(), 0.0);
}

TEST_F(HttpServer, StoppingAnIdleListenerIsPrompt) {
    StartListener();
    const auto start = std::chrono::steady_clock::now();
    Listener->Stop();
    // The listener looks at its stop request at least once a second; the bound only catches a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(HttpServer, StoppingEndsAWaitingConnectionAtOnce) {
    // A minute-long read time-out ensures that Stop, and not the time-out, is what ends the
    // half-sent request below.
    Options.ReadTimeoutMs = 60000;
    StartListener();
    TTcpSocket silent;
    ASSERT_TRUE(silent.Connect("127.0.0.1", Port));
    ASSERT_TRUE(silent.Send("GET / HTTP/1.0\r\n", 16, 1000));
    const auto start = std::chrono::steady_clock::now();
    Listener->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Once Stop returns, no server thread may still be running, including the one serving the
    // silent connection.
    EXPECT_EQ(ServerThreads().RunningCount(), 0U);
}

TEST_F(HttpServer, TestPortTellsTakenFromFree) {
    StartListener();
    // TestPort is false for the port the listener holds and true for a free one. Asking twice
    // shows that the probe releases the port it tried.
    EXPECT_FALSE(TestPort(std::to_string(Port)));
    const int free_port = FreePort();
    ASSERT_NE(free_port, 0);
    EXPECT_TRUE(TestPort(std::to_string(free_port)));
    EXPECT_TRUE(TestPort(std::to_string(free_port))) << "the tested port was left taken";
}

TEST_F(HttpServer, TakenPortLeavesAListenerThatStillStops) {
    TTcpSocket other;
    // Another socket holds the port first, so the daemon's bind fails and WaitForBind gives 0.
    // Stop must still return promptly.
    ASSERT_TRUE(other.CreateSocket() && other.Bind("localhost", "0") && other.Listen());
    Host->Settings().Server_RPC().SetPort(other.LocalPort());
    Listener = StartDaemon<ThttpDaemon>(*Host, Host->Settings().Server_RPC(), nullptr, Options);
    EXPECT_EQ(Listener->WaitForBind(std::chrono::seconds(5)), 0);
    const auto start = std::chrono::steady_clock::now();
    Listener->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ServerChecks, AddressLineNamesTheHost) {
    // The text names the host and, when the name resolves, adds its address in parentheses. A
    // .invalid name never resolves. Two calls give the same text.
    EXPECT_EQ(AddressStatusTextFor("name.invalid"), "Адрес name.invalid НЕ доступен!");
    EXPECT_EQ(AddressStatusTextFor("localhost"), "Адрес localhost (127.0.0.1) доступен!");
    EXPECT_EQ(AddressStatusText(), AddressStatusText());
}

TEST(ServerChecks, OpenSSLReportListsBothLibraries) {
    const std::string text = OpenSSLStatusText();
    // The report has one CRLF-plus-tab line per library and no trailing line break, so the status
    // text can join it to other parts with CRLF.
    EXPECT_TRUE(text.starts_with("Библиотеки OpenSSL загружены:\r\n\t[загружена] ")) << text;
    EXPECT_NE(text.find("libssl.so.3"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\t[загружена] "), std::string::npos) << text;
    EXPECT_NE(text.find("libcrypto.so.3"), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with("\r\n"));
}

} // namespace
