// Many connections that never send a request must not starve real clients, and must not stay forever.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/HttpTestClient.h"
#include "integration/HttpTestServer.h"
#include "webserver/U_WebServer.h"

using namespace HttpTest;
using namespace std::chrono_literals;

namespace {

constexpr int IdleConnectionCount = 200;
constexpr int ReadTimeoutMs = 1000;

// Threads of this process, as the kernel counts them.
int ProcessThreadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:"))
            return std::stoi(line.substr(8));
    return -1;
}

// Waits (bounded) until the finished connection threads have been joined and the count is back at Expected.
bool ThreadCountReturnsTo(int Expected) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        ServerThreads().ReapFinished();
        if (ServerThreads().RunningCount() == 0 && ProcessThreadCount() == Expected)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::string VersionRequest() {
    const std::string body = R"({"cmd":"version"})";
    return "POST / HTTP/1.0\r\nOrigin: https://trusted.example\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(HttpOverloadConcurrency, IdleConnectionsNeitherBlockRequestsNorOutstayTheReadTimeout) {
    THttpOptions options;
    options.ReadTimeoutMs = ReadTimeoutMs;
    options.ServerName = "Test/1.0";
    TTestHttpServer server(options);
    const int port = server.Port();
    ASSERT_NE(port, 0);
    const int idleThreads = ProcessThreadCount();

    std::vector<std::unique_ptr<TTcpSocket>> idle;
    for (int i = 0; i < IdleConnectionCount; ++i) {
        idle.push_back(std::make_unique<TTcpSocket>());
        ASSERT_TRUE(idle.back()->Connect("127.0.0.1", port)) << i;
    }

    for (int request = 0; request < 8; ++request) {
        const TRawReply reply = RawExchange(port, VersionRequest());
        EXPECT_TRUE(reply.Bytes.starts_with("HTTP/1.0 200\r\n")) << request << ": " << reply.Bytes;
    }

    // Each silent client is dropped once the read time-out has passed: it sees the end of the stream.
    char byte = 0;
    for (std::size_t i = 0; i < idle.size(); ++i) {
        EXPECT_EQ(idle[i]->Receive(&byte, 1, 10 * ReadTimeoutMs), 0U) << i;
        EXPECT_EQ(idle[i]->LastError(), TTcpSocket::ClosedError) << i;
    }
    EXPECT_TRUE(ThreadCountReturnsTo(idleThreads)) << "threads: " << ProcessThreadCount() << ", idle: " << idleThreads;
}

// One held connection, and more than the threads a listener starts without waiting: in both cases the next
// connection gets a thread of its own.
TEST(HttpOverloadConcurrency, ConnectionsServedForLongDoNotKeepTheNextOneWaiting) {
    for (const std::size_t heldCount : {std::size_t{1}, HttpLimits::EagerConnectionThreads + 2}) {
        THttpOptions options;
        options.ReadTimeoutMs = 30000;
        TTestHttpServer server(options);
        const int port = server.Port();
        ASSERT_NE(port, 0);

        // A request that never ends holds the thread that accepted it in its read.
        std::vector<std::unique_ptr<TTcpSocket>> held;
        for (std::size_t i = 0; i < heldCount; ++i) {
            held.push_back(std::make_unique<TTcpSocket>());
            ASSERT_TRUE(held.back()->Connect("127.0.0.1", port)) << i;
            ASSERT_TRUE(held.back()->Send("POST / HTTP/1.0\r\n", 17, 1000)) << i;
        }
        // Longer than an accept wait, after which idle threads end.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * HttpLimits::AcceptWaitMs + 500));

        // Served long before the held requests' read time-out.
        const TRawReply reply = RawExchange(port, VersionRequest(), options.ReadTimeoutMs / 2);
        EXPECT_TRUE(reply.Bytes.starts_with("HTTP/1.0 200\r\n")) << heldCount << ": " << reply.Bytes;
    }
}

} // namespace
