// A raw TCP server on 127.0.0.1 (ephemeral port) for tests that must see or
// shape the bytes themselves: exact request heads, a peer that never answers,
// a reset, a truncated or endless body, a proxy that records the request.
// Each connection runs the handler on its own thread; the server closes the
// socket when the handler returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vt::test {

struct RawRequest {
    bool complete = false;   // head and announced body arrived
    std::string head;        // request line and header lines, without the blank line
    std::string body;

    std::string requestLine() const;
    // Header lines in arrival order, without CR LF.
    std::vector<std::string> headerLines() const;
};

class LoopbackServer {
public:
    using Handler = std::function<void(int socket, LoopbackServer& server)>;

    explicit LoopbackServer(Handler handler);
    // Stops accepting, wakes handlers blocked in waitForStop() or in a read,
    // and joins every connection thread.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;
    int connections() const { return connections_.load(); }

    // For handlers: blocks until the server is being destroyed.
    void waitForStop();
    // Requests handed to record() by handlers, in order.
    void record(const RawRequest& request);
    std::vector<RawRequest> recorded() const;

private:
    void acceptLoop();

    Handler handler_;
    int listenSocket_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<int> openSockets_;
    std::vector<std::thread> workers_;
    std::vector<RawRequest> recorded_;
};

// Reads one request: the head up to the blank line, then Content-Length bytes.
RawRequest readRequest(int socket);
bool sendAll(int socket, std::string_view data);
// A complete reply with Content-Length.
std::string httpReply(int status, std::string_view body, std::string_view extraHeaders = {});
// Makes the server's close of `socket` send a reset instead of a FIN.
void resetOnClose(int socket);

// A loopback port nobody listens on (it was free a moment ago), and
// "http://127.0.0.1:<that port>" + `path`: a server that refuses connections.
uint16_t closedPort();
std::string closedUrl(const std::string& path);

}  // namespace vt::test
