#pragma once

// A raw HTTP client for the web server tests: real sockets on 127.0.0.1.

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/TcpSocket.h"
#include "support/TempFolder.h"

namespace HttpTest {

struct TRawReply {
    std::string Bytes;
    bool Closed = false; // the server closed the connection (rather than the wait running out)
};

// Sends Request as it is and collects what comes back until the server closes or TimeoutMs passes
// without data.
inline TRawReply RawExchange(int Port, const std::string& Request, int TimeoutMs = 10000) {
    TRawReply reply;
    TTcpSocket socket;
    if (!socket.Connect("127.0.0.1", Port))
        return reply;
    if (!Request.empty() && !socket.Send(Request.data(), Request.size(), TimeoutMs))
        return reply;
    std::array<char, 4096> buffer{};
    for (;;) {
        const std::size_t received = socket.Receive(buffer.data(), buffer.size(), TimeoutMs);
        if (received == 0) {
            reply.Closed = socket.LastError() == TTcpSocket::ClosedError;
            return reply;
        }
        reply.Bytes.append(buffer.data(), received);
    }
}

// The reply with the Date header's value replaced by "*".
inline std::string WithoutDate(const std::string& Reply) {
    return std::regex_replace(Reply, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: *\r\n");
}

// A port that nothing listens on right now.
inline int FreePort() {
    TTcpSocket socket;
    if (!socket.CreateSocket() || !socket.Bind("127.0.0.1", "0"))
        return 0;
    return socket.LocalPort();
}

} // namespace HttpTest
