// The HTTP(S) engine behind the client's transport (orch/http_client.h).
// A session belongs to one HTTP client object and is used by one thread at a
// time. The connections belong to the thread, not to the session: a thread's
// next request, from any session object, goes over the connection its last
// one left open to the same origin (the heartbeat makes one TLS handshake for
// the whole connection, not one per beat), and a TLS session is resumed on a
// new connection, from any thread, while the same certificates are trusted.
//
// Transport rules of the Linux engine (libcurl):
// - proxies come from the environment as libcurl reads it (http_proxy,
//   https_proxy, all_proxy, no_proxy);
// - certificates are verified against the system store and the host name is
//   checked; revocation is not required; only http and https are spoken;
// - redirects (at most 10) are followed by the engine itself: never from
//   https to http (12040), never for an upload (12156), a POST answered with
//   301, 302 or 303 goes on as a GET without its body, and the header lines
//   named in originBoundHeaders are dropped as soon as a redirect leads to
//   another origin (scheme, host and port), so that a credential never
//   reaches a server it was not meant for; a 307 or 308 that would carry a
//   POST body to another origin is not followed (12156): the body may hold
//   a password;
// - an extra trusted CA file (PEM) can be named with setHttpExtraCaFile() or
//   the environment variable VELTRANE_CA_FILE (the setter wins). It is added to
//   the system store, not put in its place: tests and the orchestrator
//   simulator trust their own CA this way. It is used only when it is a
//   regular file (not a symbolic link) that belongs to this user or to root
//   and that neither group nor others may write to; otherwise only the
//   system store is trusted and a failed request's detail says why;
// - the connect time-out covers name resolution, TCP and TLS; the receive
//   time-out is the longest silence allowed once the request is under way.
//   Both run on real time: they measure the network, not the client's clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

enum class HttpMethod { Get, Post, Put };

struct HttpTimeouts {
    uint32_t connectMs = 40000;
    uint32_t receiveMs = 40000;
};

// A request body read in pieces (PUT of a file).
class HttpUploadSource {
public:
    virtual ~HttpUploadSource() = default;
    virtual uint64_t size() const = 0;
    // Fills up to `capacity` bytes and returns the count; on a failure sets
    // `error` (a system error number) and the exchange ends with it.
    virtual size_t read(char* buffer, size_t capacity, uint32_t& error) = 0;
};

// Returned by HttpDownloadSink::begin to end the exchange without error and
// without reading the body.
inline constexpr uint32_t kHttpSkipBody = 0xFFFFFFFFu;

// Receives a reply body in pieces instead of memory (downloads).
class HttpDownloadSink {
public:
    virtual ~HttpDownloadSink() = default;
    // Once per exchange that got a final reply, before its first piece (or at
    // its end when the body is empty): the status and the announced length
    // (-1 when the reply has none). 0 takes the body, kHttpSkipBody stops
    // here with result 0, any other value ends the exchange with that result.
    virtual uint32_t begin(uint32_t status, int64_t contentLength) = 0;
    // 0, or a result that ends the exchange.
    virtual uint32_t write(const char* data, size_t size) = 0;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;  // complete: scheme, host, optional port, path and query
    // "Name:value" lines in the order they go on the wire, without CR LF.
    // A line with nothing after the colon is sent with an empty value.
    std::vector<std::string> headers;
    std::string_view body;                // POST body
    HttpUploadSource* upload = nullptr;   // PUT body
    HttpDownloadSink* sink = nullptr;     // when set, the body goes here, not to memory
    size_t maxBodyBytes = 32u << 20;      // bound of a body kept in memory
    bool wantRawHeaders = false;
    const std::atomic<bool>* cancel = nullptr;  // checked between pieces and while waiting
    // Names (any case) of header lines that go only to the origin of `url`.
    std::vector<std::string> originBoundHeaders;
};

struct HttpResponse {
    uint32_t result = 0;      // 0 or a transport result (platform/error_codes.h)
    uint32_t status = 0;      // HTTP status of the final reply, 0 when none arrived
    std::string body;         // what arrived, also after a failure
    std::string rawHeaders;   // status line and headers of the final reply, CR LF separated
    bool cancelled = false;   // ended by the cancel flag
    std::string detail;       // the engine's own words about a failure (no headers, no body)
};

class HttpSession {
public:
    virtual ~HttpSession() = default;
    virtual void perform(const HttpRequest& request, HttpResponse& response) = 0;
};

class HttpEngine {
public:
    virtual ~HttpEngine() = default;
    // `userAgent` is sent when a request carries no "User-Agent:" line.
    virtual std::unique_ptr<HttpSession> openSession(const std::string& userAgent, const HttpTimeouts& timeouts) = 0;
};

// The engine of the platform (libcurl on Linux).
HttpEngine& systemHttpEngine();
// The engine the client uses: systemHttpEngine() unless one was installed.
HttpEngine& httpEngine();
void setHttpEngine(HttpEngine* engine);  // nullptr restores the system engine

// The extra trusted CA file; empty clears the setter.
void setHttpExtraCaFile(const std::filesystem::path& pemFile);
// The setter's file, else $VELTRANE_CA_FILE, else empty.
std::filesystem::path httpExtraCaFile();

}  // namespace vt::platform
