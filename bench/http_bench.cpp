// Cost of the HTTP transport on loopback: a request through CHttpClient
// against the same request written on a bare socket (the server's and the
// kernel's share), with and without a kept-alive session; and a 1 GiB download
// whose peak memory must stay flat.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_store.h"
#include "orch/http_client.h"
#include "tests/support/memory_hive.h"

namespace {

constexpr uint64_t kBigBody = 1ull << 30;

bool sendAll(int socket, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads one request (head and Content-Length body); returns its request line.
bool readRequest(int socket, std::string& pending, std::string& requestLine)
{
    char buffer[8192];
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
    }
    requestLine = pending.substr(0, pending.find("\r\n"));
    size_t length = 0;
    const size_t field = pending.find("Content-Length: ");
    if (field != std::string::npos && field < headEnd)
        length = std::strtoul(pending.c_str() + field + 16, nullptr, 10);
    while (pending.size() < headEnd + 4 + length) {
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
    }
    pending.erase(0, headEnd + 4 + length);
    return true;
}

// Answers "ok" at once to every request, and 1 GiB to "GET /big".
class Server {
public:
    Server()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listen_, 128);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int socket = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (socket < 0)
                    return;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sockets_.push_back(socket);
                }
                ++active_;
                // Detached, so that thousands of short connections leave no
                // thread stacks behind to blur the memory figures.
                std::thread([this, socket] {
                    serve(socket);
                    std::lock_guard<std::mutex> lock(mutex_);
                    std::erase(sockets_, socket);
                    ::close(socket);
                    --active_;
                }).detach();
            }
        });
    }
    ~Server()
    {
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int socket : sockets_)
                ::shutdown(socket, SHUT_RDWR);
        }
        while (active_.load() > 0)
            std::this_thread::yield();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    uint16_t port() const { return port_; }

private:
    static void serve(int socket)
    {
        static const std::string small = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        static const std::vector<char> piece(1 << 20, 'b');
        std::string pending, requestLine;
        while (readRequest(socket, pending, requestLine)) {
            if (requestLine.starts_with("GET /big ")) {
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBody) + "\r\n\r\n";
                if (!sendAll(socket, head.data(), head.size()))
                    return;
                for (uint64_t sent = 0; sent < kBigBody; sent += piece.size()) {
                    if (!sendAll(socket, piece.data(), piece.size()))
                        return;
                }
            } else if (!sendAll(socket, small.data(), small.size())) {
                return;
            }
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::atomic<int> active_{0};
};

Server& server()
{
    static Server instance;
    // The server stands for the orchestrator, whose origin the token may
    // go to; the settings live in memory, not in the user's hive.
    static vt::test::MemoryHive hive;
    static const bool stored = [] {
        vt::platform::setHive(&hive);
        vt::settings().writeProtectedString("AuthUrl", instance.url("/api/mobile/v2/auth"));
        return true;
    }();
    (void)stored;
    return instance;
}

// The same request written by hand on one kept connection: what the server
// and the loopback cost without any client library.
void BM_BareSocketRequest(benchmark::State& state)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server().port());
    ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const std::string request = "POST /hb HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type:application/json\r\n"
                                "Content-Length: 2\r\n\r\n{}";
    char buffer[256];
    for (auto _ : state) {
        sendAll(socket, request.data(), request.size());
        size_t got = 0;
        while (got < 40) {
            const ssize_t n = ::recv(socket, buffer + got, sizeof(buffer) - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(socket);
}
BENCHMARK(BM_BareSocketRequest)->Unit(benchmark::kMicrosecond);

// A heartbeat-like POST on one client: the session keeps its connection.
void BM_PostKeptSession(benchmark::State& state)
{
    vt::CHttpClient client;
    const std::string url = server().url("/hb");
    std::string reply;
    uint32_t status = 0;
    for (auto _ : state) {
        if (client.Post(url, "{}", reply, status, "42", "SN", true, "X-DV-AUTH-HEADER:t", "type:windows") != 0)
            state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_PostKeptSession)->Unit(benchmark::kMicrosecond);

// One client per request, as a worker does: a new session and connection.
void BM_PostNewSession(benchmark::State& state)
{
    const std::string url = server().url("/hb");
    std::string reply;
    uint32_t status = 0;
    for (auto _ : state) {
        vt::CHttpClient client;
        if (client.Post(url, "{}", reply, status, "42", "SN", true, "X-DV-AUTH-HEADER:t", "type:windows") != 0)
            state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_PostNewSession)->Unit(benchmark::kMicrosecond);

long peakRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 1 GiB streamed to /dev/null: the peak resident size must not grow with it.
void BM_Download1GiB(benchmark::State& state)
{
    const long before = peakRssKiB();
    for (auto _ : state) {
        vt::CHttpClient client;
        uint32_t status = 0;
        if (client.Download(server().url("/big"), "/dev/null", status) != 0 || status != 200)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
    state.counters["peak_rss_before_MiB"] = static_cast<double>(before) / 1024.0;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peakRssKiB() - before) / 1024.0;
}
BENCHMARK(BM_Download1GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
