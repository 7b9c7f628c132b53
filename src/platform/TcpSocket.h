#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A blocking IPv4 TCP socket that owns its descriptor. Every operation records its outcome, which
// LastError (an errno value, 0 for success) and LastErrorText then report; waits are bounded by poll().
class TTcpSocket {
public:
    // Error code of a wait that ran out, and of a peer that closed the connection.
    static constexpr int TimeoutError = 110;    // ETIMEDOUT
    static constexpr int ClosedError = 104;     // ECONNRESET
    static constexpr int InvalidHandle = -1;

    TTcpSocket() = default;
    // Takes over an accepted descriptor; it is closed when this object goes.
    explicit TTcpSocket(int Handle);
    ~TTcpSocket();
    TTcpSocket(TTcpSocket&& Other) noexcept;
    TTcpSocket& operator=(TTcpSocket&& Other) noexcept;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    bool CreateSocket();
    // Linger on close for LingerMs milliseconds (rounded up to whole seconds), or off.
    bool SetLinger(bool Enable, int LingerMs);
    // Lets a listener bind again while connections it closed linger in TIME_WAIT; a port another socket
    // listens on still cannot be bound.
    bool SetReuseAddress(bool Enable);
    // Sends small writes at once instead of holding them for the peer's acknowledgement.
    bool SetNoDelay(bool Enable);
    // Binds to the first IPv4 address of Host ("localhost" is the loopback address) and Port (decimal text).
    bool Bind(const std::string& Host, const std::string& Port);
    bool Listen();
    // The port the socket is bound to, 0 when it is not bound.
    int LocalPort() const;

    // Lets a listening socket hand over a connection only once its first data has arrived (or, for a
    // silent peer, once TimeoutMs has passed), so that the accepting thread need not wait for it again.
    bool SetDeferAccept(int TimeoutMs);
    // Bounds each wait in Accept on this listening socket to TimeoutMs.
    bool SetAcceptTimeout(int TimeoutMs);
    // Waits for and accepts the next connection. Several threads may wait here at once (it records no
    // outcome); the system wakes one of them per connection. The new connection, or a closed socket with
    // Error set (EAGAIN when the wait ran out, EINVAL once the listener is shut down).
    TTcpSocket Accept(int& Error) const;
    // Blocking connect, for clients on the loopback interface.
    bool Connect(const std::string& Host, int Port);

    // Receives up to Size bytes, waiting at most TimeoutMs for the first byte; 0 on time-out, end or error.
    std::size_t Receive(char* Buffer, std::size_t Size, int TimeoutMs);
    // Sends all bytes, waiting at most TimeoutMs each time the peer does not take data.
    bool Send(const char* Data, std::size_t Size, int TimeoutMs);
    void ShutdownWrite();
    // Shuts both directions; a thread waiting on the socket (also one in Accept) wakes at once.
    // Safe to call from another thread while the socket is open.
    void Shutdown();
    void CloseSocket();

    int Handle() const { return FHandle; }

    bool IsOpen() const { return FHandle != InvalidHandle; }
    int LastError() const { return FLastError; }
    std::string LastErrorText() const;

private:
    bool Succeeded();
    bool Failed(int Code);
    bool WaitFor(short Events, int TimeoutMs);

    int FHandle = InvalidHandle;
    int FLastError = 0;
};

// The IPv4 addresses that the system resolver gives for Name, as dotted text, in its order.
std::vector<std::string> ResolveIPv4(const std::string& Name);
