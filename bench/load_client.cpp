// Connection-per-request load client for the server benchmarks: each request opens a TCP connection (and, for
// https, runs a full TLS handshake: no session is resumed), sends one POST and reads the reply until the server
// closes. Latency runs from the connect to the end of the reply. Prints one JSON line.
//
//   orvane-load-client --url http[s]://name:port/ [--connect 127.0.0.1] --clients N
//                      (--seconds S | --requests N) [--body-size 100] [--origin https://trusted.example]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TOptions {
    bool Tls = false;
    std::string HostName;
    int Port = 0;
    std::string ConnectAddress = "127.0.0.1";
    int Clients = 1;
    double Seconds = 0;
    long Requests = 0;
    int BodySize = 100;
    std::string Origin = "https://trusted.example";
};

TOptions ParseOptions(int Argc, char** Argv) {
    TOptions Options;
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string Name = Argv[I];
        const std::string Value = Argv[I + 1];
        if (Name == "--url") {
            Options.Tls = Value.starts_with("https://");
            const std::string Rest = Value.substr(Value.find("://") + 3);
            const auto Colon = Rest.find(':');
            Options.HostName = Rest.substr(0, Colon);
            Options.Port = std::stoi(Rest.substr(Colon + 1));
        } else if (Name == "--connect") {
            Options.ConnectAddress = Value;
        } else if (Name == "--clients") {
            Options.Clients = std::stoi(Value);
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
    if (Options.Port == 0 || (Options.Seconds <= 0 && Options.Requests <= 0)) {
        throw std::invalid_argument("usage: --url http[s]://name:port/ --clients N (--seconds S | --requests N)");
    }
    return Options;
}

// A command for the sample plugin's echo, padded to the body size.
std::string MakeRequest(const TOptions& Options) {
    const std::string Head = R"({"cmd":"echo","data":")";
    const std::string Tail = R"("})";
    const int Padding = std::max(0, Options.BodySize - static_cast<int>(Head.size() + Tail.size()));
    const std::string Body = Head + std::string(static_cast<std::size_t>(Padding), 'x') + Tail;
    return "POST / HTTP/1.1\r\nHost: " + Options.HostName + ":" + std::to_string(Options.Port) +
           "\r\nOrigin: " + Options.Origin + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body;
}

class TSocket {
public:
    explicit TSocket(int Handle) : FHandle(Handle) {}
    ~TSocket() {
        if (FHandle >= 0) {
            close(FHandle);
        }
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Get() const { return FHandle; }

private:
    int FHandle;
};

struct TSslFree {
    void operator()(SSL* Ssl) const { SSL_free(Ssl); }
};

int ConnectTo(const TOptions& Options) {
    const int Handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Handle < 0) {
        return -1;
    }
    timeval Timeout{30, 0};
    setsockopt(Handle, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
    setsockopt(Handle, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof(Timeout));
    const int One = 1;
    setsockopt(Handle, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Options.Port));
    inet_pton(AF_INET, Options.ConnectAddress.c_str(), &Address.sin_addr);
    if (connect(Handle, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0) {
        close(Handle);
        return -1;
    }
    return Handle;
}

// One request on a fresh connection; true for a reply that starts with a 200 status line.
bool OneRequest(const TOptions& Options, SSL_CTX* Context, const std::string& Request) {
    TSocket Socket(ConnectTo(Options));
    if (Socket.Get() < 0) {
        return false;
    }
    std::string Reply;
    char Buffer[16384];
    if (Context != nullptr) {
        std::unique_ptr<SSL, TSslFree> Ssl(SSL_new(Context));
        SSL_set_fd(Ssl.get(), Socket.Get());
        SSL_set_tlsext_host_name(Ssl.get(), Options.HostName.c_str());
        if (SSL_connect(Ssl.get()) != 1 || SSL_write(Ssl.get(), Request.data(), static_cast<int>(Request.size())) <= 0) {
            ERR_clear_error();
            return false;
        }
        int Count = 0;
        while ((Count = SSL_read(Ssl.get(), Buffer, sizeof(Buffer))) > 0) {
            Reply.append(Buffer, static_cast<std::size_t>(Count));
        }
        ERR_clear_error();
    } else {
        if (send(Socket.Get(), Request.data(), Request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Request.size())) {
            return false;
        }
        ssize_t Count = 0;
        while ((Count = recv(Socket.Get(), Buffer, sizeof(Buffer), 0)) > 0) {
            Reply.append(Buffer, static_cast<std::size_t>(Count));
        }
    }
    return Reply.starts_with("HTTP/1.0 200") || Reply.starts_with("HTTP/1.1 200");
}

struct TResults {
    std::mutex Lock;
    std::vector<double> LatenciesMs;
    long Errors = 0;
};

} // namespace

int main(int Argc, char** Argv) {
    try {
        const TOptions Options = ParseOptions(Argc, Argv);
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> Context(nullptr, SSL_CTX_free);
        if (Options.Tls) {
            Context.reset(SSL_CTX_new(TLS_client_method()));
            SSL_CTX_set_verify(Context.get(), SSL_VERIFY_NONE, nullptr);
            SSL_CTX_set_session_cache_mode(Context.get(), SSL_SESS_CACHE_OFF);
        }
        const std::string Request = MakeRequest(Options);
        TResults Results;
        std::atomic<long> Issued{0};
        const auto Start = TClock::now();
        const auto End = Start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Options.Seconds));
        const auto KeepGoing = [&] {
            if (Options.Requests > 0) {
                return Issued.fetch_add(1) < Options.Requests;
            }
            return TClock::now() < End;
        };
        {
            std::vector<std::jthread> Threads;
            Threads.reserve(static_cast<std::size_t>(Options.Clients));
            for (int I = 0; I < Options.Clients; ++I) {
                Threads.emplace_back([&] {
                    std::vector<double> Mine;
                    long Errors = 0;
                    while (KeepGoing()) {
                        const auto Begin = TClock::now();
                        if (OneRequest(Options, Context.get(), Request)) {
                            Mine.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Begin).count());
                        } else {
                            ++Errors;
                        }
                    }
                    const std::lock_guard Guard(Results.Lock);
                    Results.LatenciesMs.insert(Results.LatenciesMs.end(), Mine.begin(), Mine.end());
                    Results.Errors += Errors;
                });
            }
        }
        const double Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
        auto& L = Results.LatenciesMs;
        std::sort(L.begin(), L.end());
        const auto Percentile = [&L](double P) {
            return L.empty() ? 0.0 : L[std::min(L.size() - 1, static_cast<std::size_t>(P * static_cast<double>(L.size())))];
        };
        std::printf("{\"requests\":%zu,\"errors\":%ld,\"seconds\":%.3f,\"rps\":%.1f,\"p50_ms\":%.3f,\"p99_ms\":%.3f}\n",
                    L.size(), Results.Errors, Elapsed, static_cast<double>(L.size()) / Elapsed, Percentile(0.50),
                    Percentile(0.99));
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 2;
    }
}
