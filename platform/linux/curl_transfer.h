// One exchange on a libcurl handle: what the callbacks collect and how they
// end a transfer early (cancel, reply bound, download sink, silence).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/http_engine.h"

namespace vt::platform::curl {

inline constexpr size_t kMaxHeaderBytes = 256 * 1024;  // all header blocks of one exchange

class HeaderList {
public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list_); }

    bool append(const std::string& line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// The line as libcurl must be given it to send exactly `line`.
std::string wireHeader(const std::string& line);

// Why a transfer ended before libcurl finished it.
enum class Stop { None, Cancelled, TooLarge, SinkResult, SkipBody, Silent };

struct Transfer {
    Transfer(const HttpRequest& req, HttpResponse& resp, CURL* handle) : request(req), response(resp), easy(handle) {}

    const HttpRequest& request;
    HttpResponse& response;
    CURL* easy;
    Stop stop = Stop::None;
    uint32_t sinkResult = 0;
    bool sinkBegun = false;
    size_t headerBytes = 0;
    bool underWay = false;  // connected and sending: the receive time-out runs
    // On the platform clock, as every time-out of the client: tests on
    // virtual time decide when a peer has been silent too long.
    platform::MonoTime lastActivity = platform::clock().now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;

    bool cancelRequested() const { return request.cancel && request.cancel->load(std::memory_order_relaxed); }
    void touch() { lastActivity = platform::clock().now(); }
    uint32_t status() const;
    // The reply is a redirect that names where to go (its body is dropped):
    // true with the absolute address in `target` when asked for.
    bool redirecting(std::string* target = nullptr) const;
    // Hands the final reply's status and length to the sink; false when the
    // exchange ends here.
    bool beginSink();
};

// libcurl callbacks; `user` is the Transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user);
size_t onBody(char* data, size_t size, size_t count, void* user);
size_t onUpload(char* buffer, size_t size, size_t count, void* user);
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);
int onConnected(void* user, char*, char*, int, int);

}  // namespace vt::platform::curl
