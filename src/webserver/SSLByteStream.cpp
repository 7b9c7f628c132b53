/*
 * Drives OpenSSL over a non-blocking socket. Init builds the session, AcceptStep is repeated until
 * Done, and only then do Read and Write move data. Each of them retries its TLS call after waiting
 * for the readiness the TLS layer asks for, until its deadline passes. Results go through Fail or
 * Succeed, which set what LastError and LastErrorText report.
 */
#include "webserver/SSLByteStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SocketWait.h"
#include "webserver/U_InitSSL.h"

namespace {

int MillisecondsUntil(std::chrono::steady_clock::time_point Deadline) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    // Truncates to whole milliseconds and never goes below zero, so under 1 ms left counts as 0
    // and Continue reports a timeout.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(Left.count(), 0));
}

std::chrono::steady_clock::time_point DeadlineAfter(int TimeoutMs) {
    // A negative timeout counts as 0: the first time the TLS layer has to wait, the call times
    // out.
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
}

} // namespace

void TSSLByteStream::TFree::operator()(SSL* Session) const {
    SSL_free(Session);
}

TSSLByteStream::TSSLByteStream(int SocketHandle) : FHandle(SocketHandle) {}

TSSLByteStream::~TSSLByteStream() = default;

bool TSSLByteStream::Init(const TSSLContext& Context) {
    // The TLS layer writes with write(), which would raise SIGPIPE on a connection the peer has closed.
    IgnoreBrokenPipe();
    // Cleared first, so that TakeSSLErrorText reports only why this session could not be made.
    ERR_clear_error();
    FSession.reset(SSL_new(Context.Handle()));
    if (!FSession || SSL_set_fd(FSession.get(), FHandle) != 1) {
        FSession.reset();
        return Fail(SSL_ERROR_SSL, TakeSSLErrorText());
    }
    // Non-blocking, so SSL_accept returns WantRead or WantWrite instead of holding the thread, and
    // Read and Write do their own bounded waits.
    if (!SetSocketNonBlocking(FHandle)) {
        FSession.reset();
        return Fail(errno, std::strerror(errno));
    }
    Succeed();
    return true;
}

TSSLByteStream::THandshakeStep TSSLByteStream::AcceptStep() {
    if (!FSession) {
        Fail(SSL_ERROR_SSL, "no TLS session");
        return THandshakeStep::Failed;
    }
    // Clearing the error queue and errno before each TLS call lets SSL_get_error and RecordFailure
    // see only what this call left.
    ERR_clear_error();
    errno = 0;
    const int Result = SSL_accept(FSession.get());
    if (Result == 1) {
        FHandshakeDone = true;
        Succeed();
        return THandshakeStep::Done;
    }
    const int Error = SSL_get_error(FSession.get(), Result);
    if (Error == SSL_ERROR_WANT_READ) {
        return THandshakeStep::WantRead;
    }
    if (Error == SSL_ERROR_WANT_WRITE) {
        return THandshakeStep::WantWrite;
    }
    RecordFailure(Error);
    return THandshakeStep::Failed;
}

void TSSLByteStream::Finish() {
    // Sent only after a completed handshake; the result is ignored, and the queue is cleared again
    // so nothing is left for the next TLS call on this thread.
    if (FSession && FHandshakeDone) {
        ERR_clear_error();
        static_cast<void>(SSL_shutdown(FSession.get()));
        ERR_clear_error();
    }
}

std::size_t TSSLByteStream::Read(char* Buffer, std::size_t Size, int TimeoutMs) {
    if (!FSession || !FHandshakeDone) {
        Fail(SSL_ERROR_SSL, "no TLS session");
        return 0;
    }
    // One deadline for the whole read: repeated waits after WANT_READ or WANT_WRITE share the same
    // TimeoutMs.
    const auto Deadline = DeadlineAfter(TimeoutMs);
    for (;;) {
        ERR_clear_error();
        errno = 0;
        std::size_t Received = 0;
        const int Result = SSL_read_ex(FSession.get(), Buffer, Size, &Received);
        if (Result == 1) {
            Succeed();
            return Received;
        }
        if (Continue(Result, Deadline) == TStep::Failed) {
            return 0;
        }
    }
}

bool TSSLByteStream::Write(const char* Data, std::size_t Size, int TimeoutMs) {
    if (!FSession || !FHandshakeDone) {
        return Fail(SSL_ERROR_SSL, "no TLS session");
    }
    while (Size > 0) {
        // Each wait for the peer to take data is bounded on its own, as for a plain socket.
        const auto Deadline = DeadlineAfter(TimeoutMs);
        ERR_clear_error();
        errno = 0;
        std::size_t Sent = 0;
        const int Result = SSL_write_ex(FSession.get(), Data, Size, &Sent);
        if (Result == 1) {
            Data += Sent;
            Size -= Sent;
            continue;
        }
        if (Continue(Result, Deadline) == TStep::Failed) {
            return false;
        }
    }
    Succeed();
    return true;
}

TSSLByteStream::TStep TSSLByteStream::Continue(int Result, TClock::time_point Deadline) {
    const int Error = SSL_get_error(FSession.get(), Result);
    // Anything other than a request to wait ends the call.
    if (Error != SSL_ERROR_WANT_READ && Error != SSL_ERROR_WANT_WRITE) {
        RecordFailure(Error);
        return TStep::Failed;
    }
    const int Left = MillisecondsUntil(Deadline);
    if (Left == 0) {
        Fail(ETIMEDOUT, "Timed out waiting for the peer");
        return TStep::Failed;
    }
    // Waits for writability only on WANT_WRITE, otherwise for readability.
    if (WaitSocket(FHandle, Error == SSL_ERROR_WANT_WRITE, Left) == TSocketWait::Failed) {
        Fail(errno, std::strerror(errno));
        return TStep::Failed;
    }
    return TStep::Retry;
}

void TSSLByteStream::RecordFailure(int Error) {
    // A close alert from the peer is reported as ECONNRESET, the same code as a dropped
    // connection.
    if (Error == SSL_ERROR_ZERO_RETURN) {
        Fail(ECONNRESET, "Connection closed by the peer");
        return;
    }
    std::string Text = TakeSSLErrorText();
    if (Error == SSL_ERROR_SYSCALL) {
        // For SYSCALL, errno is the socket's error if any; with neither errno nor queued text,
        // which is an end of file without an alert, it is ECONNRESET too.
        const int Code = errno;
        Fail(Code != 0 ? Code : ECONNRESET, !Text.empty() ? Text
                                            : Code != 0  ? std::strerror(Code)
                                                         : "Connection closed by the peer");
        return;
    }
    Fail(Error, Text.empty() ? "TLS error" : Text);
}

bool TSSLByteStream::Fail(int Code, std::string Text) {
    FLastError = Code;
    FLastErrorText = std::move(Text);
    return false;
}

void TSSLByteStream::Succeed() {
    FLastError = 0;
    FLastErrorText.clear();
}
