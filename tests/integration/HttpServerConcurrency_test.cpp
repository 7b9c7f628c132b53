/*
 * Starts one test server with the plugin loaded and sends sixty-four POST echo requests from as
 * many threads at once. Each reply must be a 200 that carries that client's own number, so no
 * reply reaches the wrong connection. Afterwards the host must have a connect time, and stopping
 * the server must leave no server thread running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "integration/HttpTestClient.h"
#include "integration/HttpTestServer.h"
#include "webserver/U_WebServer.h"

using namespace HttpTest;

namespace {

constexpr int ClientCount = 64;

std::string EchoRequest(int Client) {
    // Client 3 gives the body {"cmd":"echo","data":"client-3"}. The echo reply carries that data
    // back, which is how the checks below tell the replies apart.
    const std::string body = R"({"cmd":"echo","data":"client-)" + std::to_string(Client) + R"("})";
    return "POST / HTTP/1.1\r\nOrigin: https://trusted.example\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(HttpServerConcurrency, SixtyFourClientsAtOnceEachGetTheirOwnReply) {
    THttpOptions options;
    options.ReadTimeoutMs = 10000;
    options.ServerName = "Test/1.0";
    TTestHttpServer server(options);
    const int port = server.Port();
    ASSERT_NE(port, 0);

    std::vector<std::string> replies(ClientCount);
    {
        // The jthreads join when this block ends, so every entry of replies is written before the
        // checks read it. Each thread writes only its own index.
        std::vector<std::jthread> clients;
        clients.reserve(ClientCount);
        for (int client = 0; client < ClientCount; ++client)
            clients.emplace_back([&replies, client, port] { replies[client] = RawExchange(port, EchoRequest(client)).Bytes; });
    }
    for (int client = 0; client < ClientCount; ++client) {
        EXPECT_TRUE(replies[client].starts_with("HTTP/1.0 200\r\n")) << client << ": " << replies[client];
        EXPECT_NE(replies[client].find(R"("data":"client-)" + std::to_string(client) + R"(")"), std::string::npos)
            << client << ": " << replies[client];
    }
    EXPECT_GT(server.Host().LastConnect(), 0.0);
    server.Stop();
    EXPECT_EQ(ServerThreads().RunningCount(), 0U);
}

} // namespace
