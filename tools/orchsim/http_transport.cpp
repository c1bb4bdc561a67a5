/*
 * Runs each accepted socket of an httplib server through its own loop. The loop sets read and
 * write timeouts, does an optional TLS handshake, then serves up to the keep-alive count of
 * requests, waiting for each in short polls so a stop is noticed. Requests are read through a
 * RecordingStream that keeps the raw request head, layered over a buffering ConnectionStream. A
 * thread-local Exchange links transport and request handling: the drop and reset flags read back
 * after each request make writes fail and choose how the socket closes.
 */
#include "tools/orchsim/http_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vt::orchsim {

namespace {

constexpr int kIoTimeoutMs = 5000; // one read or write may wait this long
constexpr int kIdleStepMs = 100;   // how often an idle connection looks at the stop flag

// There is one Exchange per worker thread. Each connection is served from start to end on one
// thread, so request code reaches its connection's state through currentExchange.
thread_local Exchange t_exchange;
std::atomic<uint64_t> g_connections{0};

// 5000 ms becomes 5 s with tv_usec 0. These limits bound every blocking recv and send, including
// those inside the TLS handshake and TLS reads and writes.
void setTimeouts(int sock)
{
    timeval tv{};
    tv.tv_sec = kIoTimeoutMs / 1000;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Retries poll when a signal interrupts it. Returns true only when poll reports an event, so a
// timeout or a poll error gives false.
bool waitFor(int sock, short events, int timeoutMs)
{
    pollfd entry{sock, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// One accepted connection, plain or TLS, with a read buffer (httplib reads
// request lines one byte at a time).
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, SSL* ssl) : sock_(sock), ssl_(ssl) {}

    // SSL_pending counts decrypted bytes that OpenSSL already holds. The socket may show nothing
    // to read at that point, so polling alone could stall on them.
    bool hasBuffered() const { return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0); }

    bool is_readable() const override { return hasBuffered() || waitFor(sock_, POLLIN, kIoTimeoutMs); }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, kIoTimeoutMs); }

    // Refills the 4096-byte buffer only when it is empty, so httplib's byte-by-byte reads cost one
    // recv or SSL_read per buffer. A result of 0 (peer closed) or -1 passes straight through.
    ssize_t read(char* ptr, size_t size) override
    {
        if (begin_ == end_) {
            const ssize_t got = receive(buffer_, sizeof(buffer_));
            if (got <= 0)
                return got;
            begin_ = 0;
            end_ = static_cast<size_t>(got);
        }
        const size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // Once a request is marked to be dropped, every write fails. No reply bytes reach the
        // peer, and the connection loop stops.
        if (t_exchange.drop)
            return -1;
        size_t done = 0;
        while (done < size) {
            ssize_t sent;
            if (ssl_) {
                // SSL_write takes an int length, so at most 2^30 bytes go per call. Any result of
                // zero or less ends the write with -1.
                sent = SSL_write(ssl_, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
            } else {
                do {
                    sent = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
                } while (sent < 0 && errno == EINTR);
            }
            if (sent <= 0)
                return -1;
            done += static_cast<size_t>(sent);
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    ssize_t receive(char* into, size_t size)
    {
        if (ssl_) {
            const int got = SSL_read(ssl_, into, static_cast<int>(size));
            // SSL_ERROR_ZERO_RETURN is the peer's TLS close, mapped to 0 like a plain end of
            // stream. Every other failure becomes -1.
            return got > 0 ? got : (SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        ssize_t got;
        do {
            got = ::recv(sock_, into, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    int sock_;
    SSL* ssl_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
};

// Passes everything through and keeps the bytes read, so that the head of
// the request is known once httplib has parsed it.
class RecordingStream : public httplib::Stream {
public:
    explicit RecordingStream(ConnectionStream& inner) : inner_(inner) {}

    // Request line and header lines, without the blank line that ends them.
    std::string head() const
    {
        // For a request line followed by one Host line, this returns those two lines with the CRLF
        // between them. Before the blank line arrives, it returns everything seen so far.
        const size_t end = seen_.find("\r\n\r\n");
        return end == std::string::npos ? seen_ : seen_.substr(0, end);
    }

    bool is_readable() const override { return inner_.is_readable(); }
    bool is_writable() const override { return inner_.is_writable(); }
    ssize_t read(char* ptr, size_t size) override
    {
        const ssize_t got = inner_.read(ptr, size);
        // Recording stops once the blank line is seen, so request bodies are not copied. Body
        // bytes read in the same chunk are kept, but head() cuts them off.
        if (got > 0 && !headDone_) {
            seen_.append(ptr, static_cast<size_t>(got));
            headDone_ = seen_.find("\r\n\r\n") != std::string::npos;
        }
        return got;
    }
    ssize_t write(const char* ptr, size_t size) override { return inner_.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { inner_.get_remote_ip_and_port(ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { inner_.get_local_ip_and_port(ip, port); }
    socket_t socket() const override { return inner_.socket(); }

private:
    ConnectionStream& inner_;
    std::string seen_;
    bool headDone_ = false;
};

} // namespace

Exchange& currentExchange()
{
    return t_exchange;
}

HttpServer::HttpServer(SSL_CTX* tls, int keepAliveSeconds) : tls_(tls), keepAliveSeconds_(keepAliveSeconds)
{
    // Idle kept-alive connections hold a worker each: keep plenty.
    new_task_queue = [] { return new httplib::ThreadPool(64); };
    set_keep_alive_timeout(keepAliveSeconds);
    set_keep_alive_max_count(100);
    set_payload_max_length(kMaxBodyBytes);
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    setTimeouts(sock);
    const uint64_t number = ++g_connections;
    SSL* ssl = nullptr;
    bool ok = true;
    const char* handshake = "";
    if (tls_) {
        ssl = SSL_new(tls_);
        // ok is false if SSL_new or the handshake fails, and then no request is read before the
        // socket closes. handshake records "full" or "resumed", and stays empty for plain
        // connections.
        ok = ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
        if (ok)
            handshake = SSL_session_reused(ssl) ? "resumed" : "full";
    }

    bool dropped = false;
    bool reset = false;
    if (ok) {
        ConnectionStream connection(sock, ssl);
        for (size_t served = 0; served < keep_alive_max_count_ && !stopping(); ++served) {
            // Wait for the next request without holding up a stop.
            const auto idleLimit = std::chrono::steady_clock::now() + std::chrono::seconds(keepAliveSeconds_);
            // Bytes already buffered, such as a pipelined request, leave the socket quiet, so the
            // buffer is checked before polling.
            bool readable = connection.hasBuffered();
            // Polls in 100 ms steps, so a stop is seen within about that time, for up to
            // keepAliveSeconds of idle time.
            while (!readable && !stopping() && std::chrono::steady_clock::now() < idleLimit)
                readable = waitFor(sock, POLLIN, kIdleStepMs);
            if (!readable || stopping())
                break;

            t_exchange = Exchange{};
            t_exchange.connection = number;
            t_exchange.tls = handshake;
            RecordingStream recording(connection);
            bool closeAfter = false;
            // With 100 requests allowed, served 99 is the last one, and httplib is told so that it
            // treats the connection as closing after this reply.
            const bool last = served + 1 == keep_alive_max_count_;
            // httplib runs this hook once it has parsed the request and before routing it, so
            // request handlers can already read rawHead.
            const bool handled = process_request(recording, last, closeAfter,
                                                 [&](httplib::Request&) { t_exchange.rawHead = recording.head(); });
            dropped = t_exchange.drop;
            reset = t_exchange.reset;
            if (!handled || closeAfter || dropped)
                break;
        }
    }

    if (ssl) {
        // A dropped connection gets no TLS close_notify, so the peer sees the stream end abruptly.
        if (ok && !dropped)
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (reset) {
        // Turning linger on with a zero timeout makes close send a TCP reset instead of a normal
        // FIN.
        linger hard{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    } else {
        ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    // Clears the thread-local so the worker's next connection starts with no leftover state.
    t_exchange = Exchange{};
    return true;
}

} // namespace vt::orchsim
