// Connection-per-request load client for the server benchmarks: each request opens a TCP connection (and, for
// https, runs a full TLS handshake: no session is resumed), sends one POST and reads the reply until the server
// closes. Each client runs on a thread of its own, or with --workers W the clients share W event loops, as in wrk.
// Latency runs from the connect to the end of the reply. Prints one JSON line.
//
//   orvane-load-client --url http[s]://name:port/ [--connect 127.0.0.1] --clients N [--workers W]
//                      (--seconds S | --requests N) [--body-size 100] [--origin https://trusted.example]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Parsed command line. Seconds and Requests are both zero until given, and ParseOptions rejects a
// run where neither is set.
struct TOptions {
    bool Tls = false;
    std::string HostName;
    int Port = 0;
    std::string ConnectAddress = "127.0.0.1";
    int Clients = 1;
    int Workers = 0; // threads the clients share; 0: one for each client
    double Seconds = 0;
    long Requests = 0;
    int BodySize = 100;
    std::string Origin = "https://trusted.example";
};

// Reads the arguments as name/value pairs. An odd last argument has no value, so the loop never
// reaches it and it is ignored. Any name not listed throws, and main turns that into exit code 2.
TOptions ParseOptions(int Argc, char** Argv) {
    TOptions Options;
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string Name = Argv[I];
        const std::string Value = Argv[I + 1];
        if (Name == "--url") {
            Options.Tls = Value.starts_with("https://");
            // The host name is everything after "://" up to the first colon; it goes into the Host
            // header and the TLS server name, while the socket itself connects to ConnectAddress.
            const std::string Rest = Value.substr(Value.find("://") + 3);
            const auto Colon = Rest.find(':');
            Options.HostName = Rest.substr(0, Colon);
            Options.Port = std::stoi(Rest.substr(Colon + 1));
        } else if (Name == "--connect") {
            Options.ConnectAddress = Value;
        } else if (Name == "--clients") {
            Options.Clients = std::stoi(Value);
        } else if (Name == "--workers") {
            Options.Workers = std::stoi(Value);
        } else if (Name == "--seconds") {
            Options.Seconds = std::stod(Value);
        } else if (Name == "--requests") {
            Options.Requests = std::stol(Value);
        } else if (Name == "--body-size") {
            Options.BodySize = std::stoi(Value);
        } else if (Name == "--origin") {
            Options.Origin = Value;
        } else {
            throw std::invalid_argument("unknown option " + Name);
        }
    }
    // Port 0 means --url was missing. When both stop rules are given, --requests wins, because
    // KeepGoing tests Requests first.
    if (Options.Port == 0 || (Options.Seconds <= 0 && Options.Requests <= 0)) {
        throw std::invalid_argument("usage: --url http[s]://name:port/ --clients N (--seconds S | --requests N)");
    }
    return Options;
}

// A command for the sample plugin's echo, padded to the body size.
std::string MakeRequest(const TOptions& Options) {
    const std::string Head = R"({"cmd":"echo","data":")";
    const std::string Tail = R"("})";
    // Head and Tail take 24 bytes together. With --body-size 100 this gives 76 'x' bytes and a
    // 100-byte body. Any size below 24 gives no padding and a 24-byte body.
    const int Padding = std::max(0, Options.BodySize - static_cast<int>(Head.size() + Tail.size()));
    const std::string Body = Head + std::string(static_cast<std::size_t>(Padding), 'x') + Tail;
    // "Connection: close" makes the server close after its reply, and Receive relies on that close
    // to find the end of the reply.
    return "POST / HTTP/1.1\r\nHost: " + Options.HostName + ":" + std::to_string(Options.Port) +
           "\r\nOrigin: " + Options.Origin + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body;
}

struct TSslFree {
    void operator()(SSL* Ssl) const { SSL_free(Ssl); }
};

// One client: a request at a time, each on a fresh non-blocking connection, driven by its worker's poll loop.
class TConnection {
public:
    // Busy means the client waits on its socket. Succeeded and Failed end the request; Begin
    // closes whatever a failed step left open.
    enum class TStep { Busy, Succeeded, Failed };

    // Options and Request are held by reference, so both must outlive the connection. main owns
    // them for the whole run.
    TConnection(const TOptions& Options, SSL_CTX* Context, const std::string& Request)
        : FOptions(Options), FContext(Context), FRequest(Request) {}
    ~TConnection() { Close(); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Starts the next request with a non-blocking connect.
    TStep Begin() {
        // Drops the socket and SSL object of the previous request, which a Failed step leaves
        // open.
        Close();
        // The clock starts before the socket exists, so socket creation and the connect both count
        // toward latency.
        FStarted = TClock::now();
        FPhase = TPhase::Connecting;
        // A non-blocking connect reports completion as writability, so the first poll waits for
        // POLLOUT.
        FWantsWrite = true;
        FSent = 0;
        // Cleared so the status line of the previous reply cannot count for this one.
        FReplyStart.clear();
        FHandle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FHandle < 0)
            return TStep::Failed;
        const int One = 1;
        setsockopt(FHandle, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(static_cast<uint16_t>(FOptions.Port));
        inet_pton(AF_INET, FOptions.ConnectAddress.c_str(), &Address.sin_addr);
        // For a non-blocking socket EINPROGRESS is the normal result. Connected reads the final
        // outcome from SO_ERROR once poll reports the socket.
        if (connect(FHandle, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 && errno != EINPROGRESS)
            return TStep::Failed;
        return TStep::Busy;
    }

    // Goes as far as the connection lets it without waiting.
    TStep Advance() {
        // Each phase falls through into the next when it completes without blocking, so a single
        // call can go from the connect result to reading the reply.
        switch (FPhase) {
        case TPhase::Connecting:
            return Connected();
        case TPhase::Handshake:
            return Handshake();
        case TPhase::Sending:
            return Send();
        case TPhase::Receiving:
            return Receive();
        }
        return TStep::Failed;
    }

    int Handle() const { return FHandle; }
    bool WantsWrite() const { return FWantsWrite; }
    TClock::time_point Started() const { return FStarted; }

private:
    enum class TPhase { Connecting, Handshake, Sending, Receiving };

    // SO_ERROR holds the result of the asynchronous connect. A null context means plain HTTP,
    // which skips the handshake.
    TStep Connected() {
        int Error = 0;
        socklen_t Size = sizeof(Error);
        if (getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0 || Error != 0)
            return TStep::Failed;
        if (FContext == nullptr) {
            FPhase = TPhase::Sending;
            return Send();
        }
        FSsl.reset(SSL_new(FContext));
        SSL_set_fd(FSsl.get(), FHandle);
        // The server name sent is the URL host, not the connect address.
        SSL_set_tlsext_host_name(FSsl.get(), FOptions.HostName.c_str());
        FPhase = TPhase::Handshake;
        return Handshake();
    }

    TStep Handshake() {
        // On a non-blocking socket SSL_connect returns 1 only when finished. Any other result goes
        // through Wait, which tells WANT_READ and WANT_WRITE apart from real errors.
        const int Result = SSL_connect(FSsl.get());
        if (Result != 1)
            return Wait(Result);
        FPhase = TPhase::Sending;
        return Send();
    }

    TStep Send() {
        // Resumes from FSent, so partial writes across several polls send the request exactly
        // once.
        while (FSent < FRequest.size()) {
            const char* Data = FRequest.data() + FSent;
            const std::size_t Left = FRequest.size() - FSent;
            if (FSsl) {
                std::size_t Written = 0;
                const int Result = SSL_write_ex(FSsl.get(), Data, Left, &Written);
                if (Result != 1)
                    return Wait(Result);
                FSent += Written;
            } else {
                // MSG_NOSIGNAL makes a peer that already closed give an error instead of raising
                // SIGPIPE.
                const ssize_t Written = send(FHandle, Data, Left, MSG_NOSIGNAL);
                if (Written < 0)
                    return errno == EAGAIN ? WaitFor(true) : TStep::Failed;
                FSent += static_cast<std::size_t>(Written);
            }
        }
        FPhase = TPhase::Receiving;
        return Receive();
    }

    // Reads until the server closes; the reply counts when it starts with a 200 status line.
    TStep Receive() {
        char Buffer[16384];
        for (;;) {
            std::size_t Count = 0;
            if (FSsl) {
                const int Result = SSL_read_ex(FSsl.get(), Buffer, sizeof(Buffer), &Count);
                if (Result != 1) {
                    const int Error = SSL_get_error(FSsl.get(), Result);
                    if (Error == SSL_ERROR_WANT_READ || Error == SSL_ERROR_WANT_WRITE)
                        return WaitFor(Error == SSL_ERROR_WANT_WRITE);
                    // Every other outcome ends the reply, whether a clean TLS close or an abrupt
                    // one. Only the stored status prefix decides success.
                    return Finished();
                }
            } else {
                const ssize_t Received = recv(FHandle, Buffer, sizeof(Buffer), 0);
                if (Received < 0 && errno == EAGAIN)
                    return WaitFor(false);
                // Zero is an orderly close. Errors other than EAGAIN also end the reply here.
                if (Received <= 0)
                    return Finished();
                Count = static_cast<std::size_t>(Received);
            }
            // Keeps only the first 12 bytes, even when they arrive in pieces. Reads of 5 and then
            // 20 bytes store 5 and then 7.
            if (FReplyStart.size() < StatusLength)
                FReplyStart.append(Buffer, std::min(Count, StatusLength - FReplyStart.size()));
        }
    }

    TStep Finished() {
        // Empties this thread's OpenSSL error queue, so an error left by this connection's read
        // does not show up in a later SSL_get_error on another connection of the same worker.
        ERR_clear_error();
        const bool Ok = FReplyStart == "HTTP/1.0 200" || FReplyStart == "HTTP/1.1 200";
        Close();
        return Ok ? TStep::Succeeded : TStep::Failed;
    }

    // Turns an OpenSSL result into a poll direction. Any other error fails the step and leaves the
    // socket for the next Begin or the destructor to close.
    TStep Wait(int Result) {
        const int Error = SSL_get_error(FSsl.get(), Result);
        if (Error == SSL_ERROR_WANT_READ || Error == SSL_ERROR_WANT_WRITE)
            return WaitFor(Error == SSL_ERROR_WANT_WRITE);
        ERR_clear_error();
        return TStep::Failed;
    }

    TStep WaitFor(bool Write) {
        FWantsWrite = Write;
        return TStep::Busy;
    }

    // The SSL object is freed before its descriptor is closed. Setting FHandle to -1 makes later
    // calls and the destructor do nothing.
    void Close() {
        FSsl.reset();
        if (FHandle >= 0)
            close(FHandle);
        FHandle = -1;
    }

    // The length of "HTTP/1.1 200", so the comparison in Finished sees the version and the status
    // code only.
    static constexpr std::size_t StatusLength = 12;

    const TOptions& FOptions;
    SSL_CTX* FContext;
    const std::string& FRequest;
    int FHandle = -1;
    std::unique_ptr<SSL, TSslFree> FSsl;
    TPhase FPhase = TPhase::Connecting;
    bool FWantsWrite = true;
    std::size_t FSent = 0;
    std::string FReplyStart;
    TClock::time_point FStarted;
};

// Shared by all workers. Each worker adds its own totals once, at its end, under Lock.
struct TResults {
    std::mutex Lock;
    std::vector<double> LatenciesMs;
    long Errors = 0;
};

// One worker's clients, each with a request in flight until KeepGoing says no more.
template <class TKeepGoing>
void RunClients(int Count, const TOptions& Options, SSL_CTX* Context, const std::string& Request,
                const TKeepGoing& KeepGoing, TResults& Results) {
    // unique_ptr keeps each TConnection at a fixed address while the vector grows and shrinks, and
    // TConnection cannot be copied.
    std::vector<std::unique_ptr<TConnection>> Clients;
    std::vector<double> Latencies;
    long Errors = 0;
    // Starts the client's next request, if one is due; false when the client is done.
    const auto StartNext = [&](TConnection& Client) {
        while (KeepGoing()) {
            if (Client.Begin() == TConnection::TStep::Busy)
                return true;
            ++Errors;
        }
        return false;
    };
    for (int I = 0; I < Count; ++I) {
        Clients.push_back(std::make_unique<TConnection>(Options, Context, Request));
        // A client that gets no request at all is dropped before polling starts.
        if (!StartNext(*Clients.back()))
            Clients.pop_back();
    }
    std::vector<pollfd> Polled;
    while (!Clients.empty()) {
        Polled.clear();
        for (const auto& Client : Clients)
            Polled.push_back({Client->Handle(), static_cast<short>(Client->WantsWrite() ? POLLOUT : POLLIN), 0});
        // A zero result means no client moved for 30 s, and a negative one is a poll error. Both
        // throw, and the worker's handler ends the process with code 2.
        if (poll(Polled.data(), Polled.size(), 30000) <= 0)
            throw std::runtime_error("no progress for 30 s");
        for (std::size_t I = Clients.size(); I-- > 0;) {
            // Any event, including POLLERR or POLLHUP, leads to Advance, which finds the failure
            // itself.
            if (Polled[I].revents == 0)
                continue;
            TConnection& Client = *Clients[I];
            const TConnection::TStep Step = Client.Advance();
            if (Step == TConnection::TStep::Busy)
                continue;
            if (Step == TConnection::TStep::Succeeded)
                Latencies.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Client.Started()).count());
            else
                ++Errors;
            // The same TConnection object runs the next request; it is removed only when no
            // request is left.
            if (!StartNext(Client))
                Clients.erase(Clients.begin() + static_cast<std::ptrdiff_t>(I));
        }
    }
    const std::lock_guard Guard(Results.Lock);
    Results.LatenciesMs.insert(Results.LatenciesMs.end(), Latencies.begin(), Latencies.end());
    Results.Errors += Errors;
}

} // namespace

int main(int Argc, char** Argv) {
    try {
        const TOptions Options = ParseOptions(Argc, Argv);
        // Stays null for http, and TConnection then skips TLS.
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> Context(nullptr, SSL_CTX_free);
        if (Options.Tls) {
            Context.reset(SSL_CTX_new(TLS_client_method()));
            // No certificate checks, so the handshake cost is measured without certificate
            // validation.
            SSL_CTX_set_verify(Context.get(), SSL_VERIFY_NONE, nullptr);
            // Without a session cache, every connection does a full handshake.
            SSL_CTX_set_session_cache_mode(Context.get(), SSL_SESS_CACHE_OFF);
        }
        const std::string Request = MakeRequest(Options);
        TResults Results;
        std::atomic<long> Issued{0};
        const auto Start = TClock::now();
        // With --requests only, Seconds is 0 and End equals Start, but KeepGoing never reads it.
        const auto End = Start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Options.Seconds));
        const auto KeepGoing = [&] {
            if (Options.Requests > 0) {
                // Atomic across workers. With Requests=3 the first three calls return true and
                // every later call returns false.
                return Issued.fetch_add(1) < Options.Requests;
            }
            return TClock::now() < End;
        };
        {
            // At most one worker per client. A Workers value of 0 gives each client its own
            // thread.
            const int Workers = Options.Workers > 0 ? std::min(Options.Workers, Options.Clients) : Options.Clients;
            // The jthreads join when this block ends, so Results is read only after every worker
            // has finished.
            std::vector<std::jthread> Threads;
            for (int W = 0; W < Workers; ++W) {
                // Spreads any remainder over the first workers: 10 clients on 4 workers gives 3,
                // 3, 2 and 2.
                const int Count = Options.Clients / Workers + (W < Options.Clients % Workers ? 1 : 0);
                Threads.emplace_back([&, Count] {
                    try {
                        RunClients(Count, Options, Context.get(), Request, KeepGoing, Results);
                    } catch (const std::exception& E) {
                        std::fprintf(stderr, "%s\n", E.what());
                        // Ends the whole process from the worker, so no JSON line is printed.
                        std::exit(2);
                    }
                });
            }
        }
        // Includes the tail after the deadline while requests still in flight finish.
        const double Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
        auto& L = Results.LatenciesMs;
        std::sort(L.begin(), L.end());
        // Takes the element at floor(P·n), capped at the last one. With 200 samples p99 is index
        // 198; with 1 sample every percentile is index 0.
        const auto Percentile = [&L](double P) {
            return L.empty() ? 0.0 : L[std::min(L.size() - 1, static_cast<std::size_t>(P * static_cast<double>(L.size())))];
        };
        // Requests and rps count successful replies only; failures show up in errors alone.
        std::printf("{\"requests\":%zu,\"errors\":%ld,\"seconds\":%.3f,\"rps\":%.1f,\"p50_ms\":%.3f,\"p99_ms\":%.3f}\n",
                    L.size(), Results.Errors, Elapsed, static_cast<double>(L.size()) / Elapsed, Percentile(0.50),
                    Percentile(0.99));
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 2;
    }
}
