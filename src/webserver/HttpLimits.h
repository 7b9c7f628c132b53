#pragma once

#include <cstddef>
#include <cstdint>

// Every bound the web server keeps, in one place. A request that passes one of them is answered with
// the status named beside it (with the standard reply header lines) and the connection is closed.
namespace HttpLimits {

// Longest request line or header line, without its CR LF. Past it: 431 for a header line, 414 for
// the request line.
inline constexpr std::size_t MaxLineLength = std::size_t{8} * 1024;
// Most header lines in one request. Past it: 431.
inline constexpr std::size_t MaxHeaderLines = 100;
// Default of the largest body accepted (the "Server"/"MaxBodySize" setting). A larger Content-Length is
// refused before anything is allocated: 413.
inline constexpr std::int64_t DefaultMaxBodySize = 64LL * 1024 * 1024;
// Connection threads running at once. Past it, new connections wait in the listen queue for a thread.
inline constexpr std::size_t MaxConnectionThreads = 256;
// Connection threads a listener starts as soon as all of its threads are busy; past them, more start only while
// connections served for longer than StalledThreadsWaitMs leave fewer than this many for the rest.
inline constexpr std::size_t EagerConnectionThreads = 16;
inline constexpr int StalledThreadsWaitMs = 100;

// Threads driving the TLS handshakes of an HTTPS listener: one per core, at most this many.
inline constexpr std::size_t MaxHandshakeThreads = 4;
// Connections in their TLS handshake on one of those threads; past them, new connections wait in the listen queue.
inline constexpr std::size_t MaxWaitingTlsConnections = 256;

// Each wait for request data, and for the peer to take reply data.
inline constexpr int ReadTimeoutMs = 20000;
inline constexpr int SendTimeoutMs = 20000;
// The longest a wait for request data runs before a stop request is noticed.
inline constexpr int StopCheckIntervalMs = 250;
// The listener's wait for a connection, after which it checks whether it should stop.
inline constexpr int AcceptWaitMs = 1000;
// Linger of the listening socket (the connections it accepts close without lingering).
inline constexpr int LingerMs = 10000;
// Receive buffer of the request reader.
inline constexpr std::size_t ReadChunkSize = std::size_t{16} * 1024;
// Largest reply body sent in one write with the reply head (the most one TLS record carries); a larger one
// follows the head in writes of its own rather than being copied.
inline constexpr std::size_t ReplyCoalesceSize = std::size_t{16} * 1024;

} // namespace HttpLimits
