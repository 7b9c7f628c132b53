// The HTTPS listener's threads under peers that hold a handshake or an exchange up: real sockets, real TLS.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/U_PluginHost.h"
#include "integration/HostTestFixture.h"
#include "integration/HttpsTestSupport.h"
#include "webserver/ServerThreads.h"
#include "webserver/TlsHandshakes.h"

namespace {

using namespace std::chrono_literals;
using namespace TlsTest;

class THttpsThreadsTest : public THostTestFixture {
protected:
    using TClientContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
    TClientContext FClientContext{SSL_CTX_new(TLS_client_method()), SSL_CTX_free};
};

TEST_F(THttpsThreadsTest, HandshakesHeldUpByTheirPeersHoldNoThreadAndStopEndsThem) {
    ASSERT_TRUE(FHost->StartServers());
    const int Port = FHost->WaitForListeners(10s).second;
    ASSERT_NE(Port, 0);
    // More than a listener starts connection threads for at once.
    constexpr int StalledCount = 40;
    std::vector<std::unique_ptr<TStalledHandshake>> Stalled;
    Stalled.reserve(StalledCount);
    for (int I = 0; I < StalledCount; ++I)
        Stalled.push_back(std::make_unique<TStalledHandshake>(FClientContext.get(), Port));
    for (const auto& Client : Stalled)
        ASSERT_TRUE(Client->Answered());
    EXPECT_EQ(ServerThreads().RunningCount(), TlsHandshakeThreadCount());
    EXPECT_TRUE(Curl("https", Port, "").starts_with("HTTP/1.0 200\r\n"));

    FHost->StopServers();
    EXPECT_FALSE(FHost->IsStarted());
    EXPECT_EQ(ServerThreads().RunningCount(), 0U);
}

TEST_F(THttpsThreadsTest, ExchangesHeldUpByTheirPeersDoNotKeepTheNextConnectionWaiting) {
    THttpsListener Listener(*FHost, 30000);
    const int Port = Listener.Port;
    ASSERT_NE(Port, 0);
    // More than there are threads driving handshakes, each held up in its exchange.
    const std::size_t HeldCount = TlsHandshakeThreadCount() + 2;
    std::vector<std::unique_ptr<THeldExchange>> Held;
    Held.reserve(HeldCount);
    for (std::size_t I = 0; I < HeldCount; ++I)
        Held.push_back(std::make_unique<THeldExchange>(FClientContext.get(), Port));

    // Served long before the held exchanges' read time-out.
    const std::string Reply = Curl("https", Port, "");
    EXPECT_TRUE(Reply.starts_with("HTTP/1.0 200\r\n")) << Reply;
    // Stopping asks the held-up exchanges to end, and waits for them.
    Listener.Daemon->Stop();
    EXPECT_EQ(ServerThreads().RunningCount(), 0U);
}

} // namespace
