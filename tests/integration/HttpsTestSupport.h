#pragma once

// For the HTTPS listener's tests: a listener alone on a free port, curl trusting the build's authority, and TLS
// clients that hold a handshake or an exchange up. Real sockets on 127.0.0.1.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

#include "BuildConfig.h"
#include "platform/SocketWait.h"
#include "platform/TcpSocket.h"
#include "settings/U_Settings.h"
#include "support/CommandRunner.h"
#include "webserver/HttpExchange.h"
#include "webserver/SslDaemon.h"

namespace TlsTest {

inline const std::string CAFile = std::string(ORVANE_BINARY_DIR) + "/tls/ca.pem";
inline constexpr char HostName[] = ORVANE_PLUGIN_HOST_NAME;

// An HTTPS listener of Host alone, on a free port, with the read time-out given.
struct THttpsListener {
    THttpsListener(TPluginHost& Host, int ReadTimeoutMs) {
        Options.ReadTimeoutMs = ReadTimeoutMs;
        Settings.SetPort(0);
        Daemon = StartDaemon<TsslDaemon>(Host, Settings, nullptr, Options);
        Port = Daemon->WaitForBind(std::chrono::seconds(10));
    }

    THttpOptions Options = DefaultHttpOptions();
    TDaemonSettings Settings;
    std::unique_ptr<TsslDaemon> Daemon;
    int Port = 0;
};

// curl against the host name, resolved to the loopback address, trusting only the build's authority.
inline std::string Curl(const std::string& Scheme, int Port, const std::string& Options) {
    const std::string Url = Scheme + "://" + HostName + ":" + std::to_string(Port) + "/";
    return RunCommand("curl -sS -i --max-time 20 --cacert " + ShellQuote(CAFile) + " --resolve " + HostName + ":" +
                      std::to_string(Port) + ":127.0.0.1 " + Options + " " + Url + " 2>&1")
        .Output;
}

struct TFreeSsl {
    void operator()(SSL* Session) const { SSL_free(Session); }
};
using TSslPtr = std::unique_ptr<SSL, TFreeSsl>;

// A TLS client that sends its hello and then never answers the server's: a handshake held up by its peer.
class TStalledHandshake {
public:
    TStalledHandshake(SSL_CTX* Context, int Port) : FSession(SSL_new(Context)) {
        EXPECT_TRUE(FSocket.CreateSocket());
        EXPECT_TRUE(FSocket.Connect("127.0.0.1", Port));
        // The hello goes to the server; what the server answers stays unread in the socket.
        SSL_set_bio(FSession.get(), BIO_new(BIO_s_mem()), BIO_new_socket(FSocket.Handle(), BIO_NOCLOSE));
        const int Result = SSL_connect(FSession.get());
        EXPECT_EQ(SSL_get_error(FSession.get(), Result), SSL_ERROR_WANT_READ);
    }
    // The server has answered the hello: its side of the handshake waits for this client now.
    bool Answered() const { return WaitSocket(FSocket.Handle(), false, 10000) == TSocketWait::Ready; }

private:
    TTcpSocket FSocket;
    TSslPtr FSession;
};

// A TLS client that completes its handshake and sends the start of a request, and then nothing: an exchange
// held up by its peer until the read time-out.
class THeldExchange {
public:
    THeldExchange(SSL_CTX* Context, int Port) : FSession(SSL_new(Context)) {
        EXPECT_TRUE(FSocket.CreateSocket());
        EXPECT_TRUE(FSocket.Connect("127.0.0.1", Port));
        SSL_set_fd(FSession.get(), FSocket.Handle());
        EXPECT_EQ(SSL_connect(FSession.get()), 1);
        EXPECT_EQ(SSL_write(FSession.get(), "POST / HTTP/1.0\r\n", 17), 17);
    }

private:
    TTcpSocket FSocket;
    TSslPtr FSession;
};

} // namespace TlsTest
