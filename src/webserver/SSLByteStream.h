#pragma once

#include <openssl/types.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "webserver/ByteStream.h"

class TSSLContext;

// The server side of one TLS session over an accepted socket, which stays owned by the caller.
// LastError is 0, an errno value for the socket (ETIMEDOUT when a wait ran out, ECONNRESET when the peer went), or
// for a failure of the TLS protocol the TLS layer's error code (SSL_get_error); LastErrorText tells which.
class TSSLByteStream : public TByteStream {
public:
    explicit TSSLByteStream(int SocketHandle);
    ~TSSLByteStream() override;

    // Creates the session from the listener's context; false when the TLS layer refuses.
    bool Init(const TSSLContext& Context);
    // The server handshake, bounded by TimeoutMs in all; gives up early when StopToken asks.
    bool Accept(int TimeoutMs, const std::stop_token& StopToken = {});
    // Sends the closing alert without waiting for the peer's.
    void Shutdown();

    std::size_t Read(char* Buffer, std::size_t Size, int TimeoutMs) override;
    bool Write(const char* Data, std::size_t Size, int TimeoutMs) override;
    int LastError() const override { return FLastError; }
    std::string LastErrorText() const override { return FLastErrorText; }

private:
    using TClock = std::chrono::steady_clock;
    enum class TStep { Retry, Failed };

    struct TFree {
        void operator()(SSL* Session) const;
    };

    // After a TLS call that did not complete: waits as the TLS layer asks, or records why it failed.
    TStep Continue(int Result, TClock::time_point Deadline, const std::stop_token& StopToken);
    bool Fail(int Code, std::string Text);
    void Succeed();

    int FHandle;
    std::unique_ptr<SSL, TFree> FSession;
    bool FHandshakeDone = false;
    int FLastError = 0;
    std::string FLastErrorText;
};
