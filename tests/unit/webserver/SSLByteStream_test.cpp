#include "webserver/SSLByteStream.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <string>

#include "platform/SocketWait.h"
#include "webserver/U_InitSSL.h"

namespace {

struct TFreeSsl {
    void operator()(SSL* Ssl) const { SSL_free(Ssl); }
};
struct TFreeContext {
    void operator()(SSL_CTX* Context) const { SSL_CTX_free(Context); }
};

// A connected pair of sockets: the server end for the stream under test, the client end for a TLS client.
class TSSLByteStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, FEnds), 0);
        TSSLData Data;
        ASSERT_TRUE(PrepareSSLData(nullptr, {}, Data));
        FServerContext = TSSLContext::Create(nullptr, Data);
        ASSERT_TRUE(FServerContext);
        FClientContext.reset(SSL_CTX_new(TLS_client_method()));
        FClient.reset(SSL_new(FClientContext.get()));
        SSL_set_fd(FClient.get(), FEnds[1]);
    }
    void TearDown() override {
        CloseClient();
        close(FEnds[0]);
    }
    void CloseClient() {
        if (FEnds[1] >= 0) {
            close(FEnds[1]);
            FEnds[1] = -1;
        }
    }
    void WriteRaw(const std::string& Text) const {
        ASSERT_EQ(write(FEnds[1], Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
    }
    // Steps the server handshake, waiting for the socket as each step asks, until it ends or the wait
    // for the peer runs out.
    TSSLByteStream::THandshakeStep DriveHandshake(TSSLByteStream& Server) const {
        using enum TSSLByteStream::THandshakeStep;
        for (;;) {
            const TSSLByteStream::THandshakeStep Step = Server.AcceptStep();
            if (Step == Done || Step == Failed ||
                WaitSocket(FEnds[0], Step == WantWrite, 5000) != TSocketWait::Ready)
                return Step;
        }
    }
    // The server's handshake on its own thread, the client's here.
    bool Handshake(TSSLByteStream& Server) {
        auto Accepted = std::async(std::launch::async,
                                   [&] { return DriveHandshake(Server) == TSSLByteStream::THandshakeStep::Done; });
        const bool ClientDone = SSL_connect(FClient.get()) == 1;
        return Accepted.get() && ClientDone;
    }

    int FEnds[2] = {-1, -1};
    std::unique_ptr<TSSLContext> FServerContext;
    std::unique_ptr<SSL_CTX, TFreeContext> FClientContext;
    std::unique_ptr<SSL, TFreeSsl> FClient;
};

TEST_F(TSSLByteStreamTest, CarriesBytesBothWaysAfterTheHandshake) {
    TSSLByteStream Server(FEnds[0]);
    ASSERT_TRUE(Server.Init(*FServerContext));
    ASSERT_TRUE(Handshake(Server)) << Server.LastErrorText();
    EXPECT_EQ(SSL_write(FClient.get(), "ping", 4), 4);
    char Buffer[16] = {};
    ASSERT_EQ(Server.Read(Buffer, sizeof(Buffer), 5000), 4U);
    EXPECT_EQ(std::string(Buffer, 4), "ping");
    EXPECT_EQ(Server.LastError(), 0);
    ASSERT_TRUE(Server.Write("pong", 4, 5000));
    Server.Finish();
    char Reply[16] = {};
    EXPECT_EQ(SSL_read(FClient.get(), Reply, sizeof(Reply)), 4);
    EXPECT_EQ(std::string(Reply, 4), "pong");
    EXPECT_EQ(SSL_read(FClient.get(), Reply, sizeof(Reply)), 0);
    EXPECT_EQ(SSL_get_error(FClient.get(), 0), SSL_ERROR_ZERO_RETURN);
}

TEST_F(TSSLByteStreamTest, WithoutTheClientsDataTheHandshakeWaitsToRead) {
    TSSLByteStream Server(FEnds[0]);
    ASSERT_TRUE(Server.Init(*FServerContext));
    EXPECT_EQ(Server.AcceptStep(), TSSLByteStream::THandshakeStep::WantRead);
    EXPECT_EQ(Server.LastError(), 0);
}

TEST_F(TSSLByteStreamTest, PlainHttpFailsTheHandshakeWithTheTlsError) {
    TSSLByteStream Server(FEnds[0]);
    ASSERT_TRUE(Server.Init(*FServerContext));
    WriteRaw("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(DriveHandshake(Server), TSSLByteStream::THandshakeStep::Failed);
    EXPECT_EQ(Server.LastError(), SSL_ERROR_SSL);
    EXPECT_NE(Server.LastErrorText().find("http request"), std::string::npos) << Server.LastErrorText();
}

TEST_F(TSSLByteStreamTest, AClientThatLeavesDuringTheHandshakeIsAClosedConnection) {
    TSSLByteStream Server(FEnds[0]);
    ASSERT_TRUE(Server.Init(*FServerContext));
    CloseClient();
    EXPECT_EQ(DriveHandshake(Server), TSSLByteStream::THandshakeStep::Failed);
    EXPECT_NE(Server.LastError(), 0);
    EXPECT_NE(Server.LastError(), ETIMEDOUT);
}

TEST_F(TSSLByteStreamTest, ReadsTimeOutOrSeeTheEndAfterTheHandshake) {
    TSSLByteStream Server(FEnds[0]);
    ASSERT_TRUE(Server.Init(*FServerContext));
    ASSERT_TRUE(Handshake(Server));
    char Buffer[16];
    EXPECT_EQ(Server.Read(Buffer, sizeof(Buffer), 50), 0U);
    EXPECT_EQ(Server.LastError(), ETIMEDOUT);
    SSL_shutdown(FClient.get());
    EXPECT_EQ(Server.Read(Buffer, sizeof(Buffer), 5000), 0U);
    EXPECT_EQ(Server.LastError(), ECONNRESET);
}

TEST_F(TSSLByteStreamTest, NothingMovesWithoutASession) {
    TSSLByteStream Server(FEnds[0]);
    char Buffer[4];
    EXPECT_EQ(Server.AcceptStep(), TSSLByteStream::THandshakeStep::Failed);
    EXPECT_EQ(Server.Read(Buffer, sizeof(Buffer), 10), 0U);
    EXPECT_FALSE(Server.Write("x", 1, 10));
    EXPECT_NE(Server.LastError(), 0);
}

} // namespace
