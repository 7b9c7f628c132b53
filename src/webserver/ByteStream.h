#pragma once

#include <cstddef>
#include <string>

// The connection a request is read from and its reply written to: a plain socket, a TLS session over one,
// or a buffer in memory. Every wait is bounded by the time-out given; errors are reported as a code
// (an errno value, 0 for none) and a text.
class TByteStream {
public:
    virtual ~TByteStream() = default;
    TByteStream() = default;
    TByteStream(const TByteStream&) = delete;
    TByteStream& operator=(const TByteStream&) = delete;

    // Receives up to Size bytes, waiting at most TimeoutMs for the first of them. Returns how many bytes
    // arrived; 0 means a time-out, the end of the stream or an error, which LastError tells apart.
    virtual std::size_t Read(char* Buffer, std::size_t Size, int TimeoutMs) = 0;
    // Sends all Size bytes, each wait for the peer bounded by TimeoutMs; false on error.
    virtual bool Write(const char* Data, std::size_t Size, int TimeoutMs) = 0;
    // Ends the exchange as the stream's protocol asks (a TLS session sends its closing alert); the
    // connection itself stays open.
    virtual void Finish() {}
    // The outcome of the last Read or Write: 0 for success.
    virtual int LastError() const = 0;
    virtual std::string LastErrorText() const = 0;
};
