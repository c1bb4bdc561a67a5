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
#include <cstdint>
#include <string>

namespace vt::orchsim {

// What the handler of the request being served may know and ask of its
// connection. One per serving thread; reset before every request.
struct Exchange {
    std::string rawHead; // request line and header lines, CR LF separated, without the blank line
    bool drop = false;   // close the connection without writing the reply
    bool reset = false;  // with drop: send a TCP reset instead of a FIN
    // The connection the request came on: its number in order of acceptance
    // (from 1) and, over TLS, how its handshake went ("full" or "resumed", a
    // session the client kept from an earlier connection); empty for plain HTTP.
    uint64_t connection = 0;
    const char* tls = "";
};
Exchange& currentExchange();

class HttpServer : public httplib::Server {
public:
    // `tls` may be null (plain HTTP); it is not owned and must outlive the server.
    // `keepAliveSeconds`: idle time after which a kept-alive connection is closed.
    HttpServer(SSL_CTX* tls, int keepAliveSeconds);

    static constexpr int kDefaultKeepAliveSeconds = 5;
    // Larger request bodies are refused with 413.
    static constexpr size_t kMaxBodyBytes = 64u << 20;

private:
    bool process_and_close_socket(socket_t sock) override;
    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

    SSL_CTX* tls_;
    int keepAliveSeconds_;
};

} // namespace vt::orchsim
