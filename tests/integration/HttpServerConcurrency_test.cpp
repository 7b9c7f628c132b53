#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/U_PluginHost.h"
#include "integration/HttpTestClient.h"
#include "settings/U_Settings.h"
#include "webserver/U_WebServer.h"

using namespace HttpTest;

namespace {

constexpr int ClientCount = 64;

std::string EchoRequest(int Client) {
    const std::string body = R"({"cmd":"echo","data":"client-)" + std::to_string(Client) + R"("})";
    return "POST / HTTP/1.1\r\nOrigin: https://trusted.example\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(HttpServerConcurrency, SixtyFourClientsAtOnceEachGetTheirOwnReply) {
    TTempFolder folder;
    folder.Write("host.ini", "[Server]\r\nDomains=trusted.example\r\n[Server_HTTP]\r\nPort=0\r\n");
    TPluginHost host(folder / "host.ini");
    ASSERT_TRUE(host.LoadPlugin());
    THttpOptions options;
    options.ReadTimeoutMs = 10000;
    options.ServerName = "Test/1.0";
    auto listener = StartDaemon<ThttpDaemon>(host, host.Settings().Server_RPC(), [&host] { host.UpdateLastConnect(); },
                                             options);
    const int port = listener->WaitForBind(std::chrono::seconds(5));
    ASSERT_NE(port, 0);

    std::vector<std::string> replies(ClientCount);
    {
        std::vector<std::jthread> clients;
        for (int client = 0; client < ClientCount; ++client)
            clients.emplace_back([&replies, client, port] { replies[client] = RawExchange(port, EchoRequest(client)).Bytes; });
    }
    for (int client = 0; client < ClientCount; ++client) {
        EXPECT_TRUE(replies[client].starts_with("HTTP/1.0 200\r\n")) << client << ": " << replies[client];
        EXPECT_NE(replies[client].find(R"("data":"client-)" + std::to_string(client) + R"(")"), std::string::npos)
            << client << ": " << replies[client];
    }
    EXPECT_GT(host.LastConnect(), 0.0);
    listener->Stop();
    EXPECT_EQ(ServerThreads().RunningCount(), 0U);
    host.UnloadPlugin();
}

} // namespace
