/*
 * Accepts loopback connections on one thread and runs the handler for each on its own worker
 * thread. The open sockets, the worker threads, the stop flag and the recorded requests are all
 * guarded by `mutex_`. The destructor sets the stop flag, shuts down the open sockets, stops the
 * acceptor, then joins the workers. Free helpers read a request, send bytes, build replies and
 * find a port that refuses connections.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vt::test {

std::string RawRequest::requestLine() const
{
    // With no CR LF in the head, `find` gives npos and the whole head is returned.
    return head.substr(0, head.find("\r\n"));
}

std::vector<std::string> RawRequest::headerLines() const
{
    std::vector<std::string> lines;
    // Starts past the request line. The last header runs to the end because `head` excludes the
    // blank line: "GET / HTTP/1.1\r\nHost: a\r\nX: b" gives "Host: a" and "X: b".
    size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        lines.push_back(head.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end;
    }
    return lines;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler))
{
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket_ < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and `getsockname` reads the chosen port back into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenSocket_, 64) != 0 ||
        ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenSocket_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the lock, so the acceptor cannot register a new socket that would
        // miss the shutdown. Shutting down the open sockets wakes handlers that are blocked in
        // `recv`.
        stopping_ = true;
        for (int socket : openSockets_)
            ::shutdown(socket, SHUT_RDWR);
    }
    stopped_.notify_all();
    ::shutdown(listenSocket_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenSocket_);
    // The workers are taken out under the lock and joined outside it, because each finishing
    // worker takes `mutex_` to drop its socket; joining while holding the lock would deadlock.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers)
        worker.join();
}

std::string LoopbackServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::acceptLoop()
{
    for (;;) {
        const int socket = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // Interrupted or aborted accepts are retried, and any other error ends the loop, as it
            // does after the destructor's shutdown.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The stop check and the registration happen under one lock, so a connection accepted
        // during destruction is closed and never gets a worker.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(socket);
            return;
        }
        ++connections_;
        openSockets_.push_back(socket);
        workers_.emplace_back([this, socket] {
            handler_(socket, *this);
            // The socket leaves `openSockets_` under the lock before it is closed, so the
            // destructor only shuts down descriptors that are still open.
            std::lock_guard<std::mutex> guard(mutex_);
            std::erase(openSockets_, socket);
            ::close(socket);
        });
    }
}

void LoopbackServer::waitForStop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate returns at once if stopping has already begun, and it also guards against
    // spurious wakeups.
    stopped_.wait(lock, [this] { return stopping_; });
}

void LoopbackServer::record(const RawRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.push_back(request);
}

std::vector<RawRequest> LoopbackServer::recorded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

RawRequest readRequest(int socket)
{
    RawRequest request;
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    // If the peer closes or errors before the blank line, the request is returned with `complete`
    // still false.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return request;
        data.append(buffer, static_cast<size_t>(got));
    }
    request.head = data.substr(0, headEnd);
    // Bytes already received past the blank line are the start of the body.
    request.body = data.substr(headEnd + 4);
    size_t expected = 0;
    for (const std::string& line : request.headerLines()) {
        // The header name is matched case-insensitively and must have something after the colon.
        // `strtoul` skips the leading space, so "Content-Length: 12" gives 12; a later duplicate
        // overrides an earlier one.
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            expected = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    // Without the header, `expected` is 0 and the request is complete at once. Extra bytes beyond
    // `expected` stay in the body.
    while (request.body.size() < expected) {
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return request;
        request.body.append(buffer, static_cast<size_t>(got));
    }
    request.complete = true;
    return request;
}

bool sendAll(int socket, std::string_view data)
{
    while (!data.empty()) {
        // `MSG_NOSIGNAL` turns a write to a closed peer into an error return instead of SIGPIPE;
        // partial sends are resumed.
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::string httpReply(int status, std::string_view body, std::string_view extraHeaders)
{
    // The reason phrase is always "Status". `extraHeaders` is appended verbatim, so each of its
    // lines must end in its own CR LF. `httpReply(200, "ok")` gives "HTTP/1.1 200
    // Status\r\nContent-Length: 2\r\n\r\nok".
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n";
    reply += extraHeaders;
    reply += "\r\n";
    reply += body;
    return reply;
}

void resetOnClose(int socket)
{
    // Linger is on with a zero timeout, so `close` drops unsent data and sends a reset.
    linger option{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
}

uint16_t closedPort()
{
    // The socket binds port 0 and is closed without listening, so the port stays unused until
    // something else takes it.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

std::string closedUrl(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(closedPort()) + path;
}

}  // namespace vt::test
