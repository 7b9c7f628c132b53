/*
 * Implements TTcpSocket over IPv4 BSD sockets. Each member that returns a result ends in Succeeded
 * or Failed, which keep FLastError at 0 or an errno value; Accept, LocalPort and the shutdown and
 * close calls leave it unchanged. A listener is built by CreateSocket, the option setters, Bind
 * and Listen in that order, while Connect creates the socket itself when none is open. Receive and
 * Send pass MSG_DONTWAIT and bound each wait with poll through WaitFor.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

// Ties the header's constants to this platform's errno values, so the build fails if they differ.
static_assert(TTcpSocket::TimeoutError == ETIMEDOUT && TTcpSocket::ClosedError == ECONNRESET);

namespace {

struct TAddrInfoFree {
    void operator()(addrinfo* Info) const { freeaddrinfo(Info); }
};
using TAddrInfoPtr = std::unique_ptr<addrinfo, TAddrInfoFree>;

TAddrInfoPtr ResolveStream(const std::string& Host, const std::string& Port, int Flags, int& Error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = Flags;
    addrinfo* found = nullptr;
    // An empty Host or Port is passed as null: with AI_PASSIVE a null host means the wildcard
    // address, without it the loopback address.
    Error = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), Port.empty() ? nullptr : Port.c_str(), &hints, &found);
    return TAddrInfoPtr(found);
}

// Resolver codes are not errno values; only EAI_SYSTEM carries one in errno, and every other
// failure is reported as EADDRNOTAVAIL.
int ResolveErrorCode(int GaiError) { return GaiError == EAI_SYSTEM ? errno : EADDRNOTAVAIL; }

} // namespace

TTcpSocket::TTcpSocket(int Handle) : FHandle(Handle) {}

TTcpSocket::~TTcpSocket() { CloseSocket(); }

TTcpSocket::TTcpSocket(TTcpSocket&& Other) noexcept : FHandle(Other.FHandle), FLastError(Other.FLastError) {
    Other.FHandle = InvalidHandle;
}

TTcpSocket& TTcpSocket::operator=(TTcpSocket&& Other) noexcept {
    // Without this check a self-move would close the descriptor it then keeps.
    if (this != &Other) {
        CloseSocket();
        FHandle = Other.FHandle;
        FLastError = Other.FLastError;
        Other.FHandle = InvalidHandle;
    }
    return *this;
}

bool TTcpSocket::Succeeded() {
    FLastError = 0;
    return true;
}

bool TTcpSocket::Failed(int Code) {
    // A zero code becomes EIO so that a failure never reads as success.
    FLastError = Code == 0 ? EIO : Code;
    return false;
}

bool TTcpSocket::CreateSocket() {
    CloseSocket();
    FHandle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FHandle == InvalidHandle)
        return Failed(errno);
    return Succeeded();
}

bool TTcpSocket::SetLinger(bool Enable, int LingerMs) {
    linger value{};
    value.l_onoff = Enable ? 1 : 0;
    // Rounds up to whole seconds: 1500 ms gives 2 s, 1 ms gives 1 s; 0 ms gives 0, with which
    // close resets the connection instead of lingering.
    value.l_linger = Enable ? (LingerMs + 999) / 1000 : 0;
    if (setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0)
        return Failed(errno);
    return Succeeded();
}

bool TTcpSocket::Bind(const std::string& Host, const std::string& Port) {
    int gai_error = 0;
    // Needs a descriptor from CreateSocket; only the first resolved address is tried, and
    // AI_NUMERICSERV rejects a service name as Port.
    const TAddrInfoPtr found = ResolveStream(Host, Port, AI_PASSIVE | AI_NUMERICSERV, gai_error);
    if (gai_error != 0 || !found)
        return Failed(ResolveErrorCode(gai_error));
    if (bind(FHandle, found->ai_addr, found->ai_addrlen) != 0)
        return Failed(errno);
    return Succeeded();
}

bool TTcpSocket::Listen() {
    if (listen(FHandle, SOMAXCONN) != 0)
        return Failed(errno);
    return Succeeded();
}

int TTcpSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(FHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool TTcpSocket::WaitFor(short Events, int TimeoutMs) {
    pollfd entry{FHandle, Events, 0};
    for (;;) {
        // A negative TimeoutMs becomes 0, one check without waiting. Readiness includes error and
        // hang-up states, which the following recv or send then reports.
        const int ready = poll(&entry, 1, TimeoutMs < 0 ? 0 : TimeoutMs);
        if (ready > 0)
            return Succeeded();
        if (ready == 0)
            return Failed(TimeoutError);
        if (errno != EINTR)
            return Failed(errno);
    }
}

bool TTcpSocket::SetDeferAccept(int TimeoutMs) {
    // Rounded up to seconds: 1 ms gives 1 s, 2500 ms gives 3 s.
    const int seconds = (TimeoutMs + 999) / 1000;
    if (setsockopt(FHandle, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof(seconds)) != 0)
        return Failed(errno);
    return Succeeded();
}

bool TTcpSocket::SetAcceptTimeout(int TimeoutMs) {
    timeval value{};
    value.tv_sec = TimeoutMs / 1000;
    // 2500 ms gives 2 s and 500000 us; 0 leaves accept without a time limit.
    value.tv_usec = static_cast<suseconds_t>(TimeoutMs % 1000) * 1000;
    // A blocking accept gives up after the socket's receive time-out.
    if (setsockopt(FHandle, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) != 0)
        return Failed(errno);
    return Succeeded();
}

TTcpSocket TTcpSocket::Accept(int& Error) const {
    // Const and recording nothing, so threads can share the listener; on failure accepted is -1,
    // which is InvalidHandle, so the returned socket is closed.
    const int accepted = accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC);
    Error = accepted == InvalidHandle ? errno : 0;
    return TTcpSocket(accepted);
}

bool TTcpSocket::Connect(const std::string& Host, int Port) {
    int gai_error = 0;
    const TAddrInfoPtr found = ResolveStream(Host, std::to_string(Port), AI_NUMERICSERV, gai_error);
    if (gai_error != 0 || !found)
        return Failed(ResolveErrorCode(gai_error));
    // Resolving first means a bad host fails without creating a socket; a socket already open,
    // with options set on it, is kept.
    if (!IsOpen() && !CreateSocket())
        return false;
    while (connect(FHandle, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINTR)
            return Failed(errno);
    }
    return Succeeded();
}

bool TTcpSocket::SetReuseAddress(bool Enable) {
    const int value = Enable ? 1 : 0;
    if (setsockopt(FHandle, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) != 0)
        return Failed(errno);
    return Succeeded();
}

bool TTcpSocket::SetNoDelay(bool Enable) {
    const int value = Enable ? 1 : 0;
    if (setsockopt(FHandle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
        return Failed(errno);
    return Succeeded();
}

std::size_t TTcpSocket::Receive(char* Buffer, std::size_t Size, int TimeoutMs) {
    if (Size == 0) {
        // A zero size succeeds at once without waiting, so 0 together with LastError 0 means only
        // that.
        Succeeded();
        return 0;
    }
    if (!WaitFor(POLLIN, TimeoutMs))
        return 0;
    for (;;) {
        const ssize_t received = recv(FHandle, Buffer, Size, MSG_DONTWAIT);
        if (received > 0) {
            Succeeded();
            return static_cast<std::size_t>(received);
        }
        if (received == 0) {
            Failed(ClosedError);
            return 0;
        }
        if (errno == EINTR)
            continue;
        // Poll reported readiness but no data was there; this is treated like a time-out.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            Failed(TimeoutError);
        else
            Failed(errno);
        return 0;
    }
}

bool TTcpSocket::Send(const char* Data, std::size_t Size, int TimeoutMs) {
    std::size_t sent = 0;
    while (sent < Size) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT
        // lets a full send buffer return EAGAIN, after which WaitFor bounds the wait for room.
        const ssize_t written = send(FHandle, Data + sent, Size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(POLLOUT, TimeoutMs))
                return false;
            continue;
        }
        return Failed(written < 0 ? errno : EIO);
    }
    return Succeeded();
}

void TTcpSocket::ShutdownWrite() {
    if (IsOpen())
        shutdown(FHandle, SHUT_WR);
}

void TTcpSocket::Shutdown() {
    // The descriptor stays open, so the system cannot reuse its number while another thread still
    // uses it; CloseSocket releases it.
    if (IsOpen())
        shutdown(FHandle, SHUT_RDWR);
}

void TTcpSocket::CloseSocket() {
    if (IsOpen()) {
        close(FHandle);
        FHandle = InvalidHandle;
    }
}

std::string TTcpSocket::LastErrorText() const {
    if (FLastError == 0)
        return {};
    if (FLastError == ClosedError)
        return "Connection closed by peer";
    if (FLastError == TimeoutError)
        return "Connection timed out";
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which need not be in buffer.
    return strerror_r(FLastError, buffer, sizeof(buffer));
}

std::vector<std::string> ResolveIPv4(const std::string& Name) {
    std::vector<std::string> addresses;
    int gai_error = 0;
    // No port and no flags; a resolver error yields an empty list, and an empty Name with no port
    // is itself such an error.
    const TAddrInfoPtr found = ResolveStream(Name, {}, 0, gai_error);
    if (gai_error != 0)
        return addresses;
    for (const addrinfo* entry = found.get(); entry; entry = entry->ai_next) {
        // Each entry is IPv4 because the hints ask only for AF_INET; SOCK_STREAM keeps it to one
        // entry per address.
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
            addresses.emplace_back(text);
    }
    return addresses;
}
