// The connection side of orchsim's HTTP server. cpp-httplib parses requests,
// routes them and writes replies, but it keeps header fields in a sorted map;
// the journal must show the header lines exactly as they arrived. So orchsim
// runs each accepted connection itself (plain or TLS through OpenSSL) and
// hands httplib a stream that remembers every byte it reads: when a request
// has been parsed, its raw head is available to the handler on the same
// thread through currentExchange().
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>

namespace vt::orchsim {

// What the handler of the request being served may know and ask of its
// connection. One per serving thread; reset before every request.
struct Exchange {
    std::string rawHead; // request line and header lines, CR LF separated, without the blank line
    bool drop = false;   // close the connection without writing the reply
    bool reset = false;  // with drop: send a TCP reset instead of a FIN
};
Exchange& currentExchange();

class HttpServer : public httplib::Server {
public:
    // `tls` may be null (plain HTTP); it is not owned and must outlive the server.
    explicit HttpServer(SSL_CTX* tls);

    // Idle time after which a kept-alive connection is closed.
    static constexpr int kKeepAliveSeconds = 5;
    // Larger request bodies are refused with 413.
    static constexpr size_t kMaxBodyBytes = 64u << 20;

private:
    bool process_and_close_socket(socket_t sock) override;
    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

    SSL_CTX* tls_;
};

} // namespace vt::orchsim
