#pragma once

#include <openssl/types.h>

#include <chrono>
#include <memory>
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
    enum class THandshakeStep { Done, WantRead, WantWrite, Failed };
    // Takes the server handshake as far as the peer's data allows, without waiting: Done, what the socket must
    // become ready for before the next step, or Failed with the reason recorded.
    THandshakeStep AcceptStep();
    // Sends the closing alert without waiting for the peer's.
    void Finish() override;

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
    TStep Continue(int Result, TClock::time_point Deadline);
    // Records why a TLS call failed, Error being what the TLS layer reported for it.
    void RecordFailure(int Error);
    bool Fail(int Code, std::string Text);
    void Succeed();

    int FHandle;
    std::unique_ptr<SSL, TFree> FSession;
    bool FHandshakeDone = false;
    int FLastError = 0;
    std::string FLastErrorText;
};
