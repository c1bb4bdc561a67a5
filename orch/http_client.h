// CHttpClient: the client's only HTTP(S) transport. Every exchange with the
// auth directory, the orchestrator, the upgrade server and the diagnostic
// upload store goes through one of its five operations. It knows nothing of
// JSON or tokens: callers build URLs, header lines and bodies.
//
// Every operation returns 0 when the exchange took place, otherwise a
// transport or system result (platform/error_codes.h: 12002 time-out, 12007
// name not resolved, 12029 cannot connect...). The HTTP status is returned
// apart: a result of 0 says nothing about it, callers check both.
//
// Threads: an object serves one thread at a time; callers create one per
// request or per worker. Its session (and the connections it keeps alive)
// opens in the constructor and closes in the destructor. The only members
// another thread may touch are setCancel() and the download read-outs
// progress(), busy(), lastStatus() and lastResult().
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_engine.h"

namespace vt {

// lastResult() before the first download ends (-1).
inline constexpr uint32_t kHttpNoResult = 0xFFFFFFFFu;
// Bound of a reply body kept in memory; a larger reply fails with 12152.
inline constexpr size_t kHttpMaxReplyBytes = 32u << 20;
// Bound of a download to a file (installers, logos); a reply that announces
// more fails with 12152 and creates no file.
inline constexpr uint64_t kHttpMaxDownloadBytes = uint64_t{1} << 30;

class CHttpClient {
public:
    // Agent string of the session, sent when a request has no "User-Agent:" line.
    static constexpr const char* kSessionAgent =
        "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";
    // The name an uploaded file carries on the wire, whatever it is called locally.
    static constexpr const char* kUploadFileName = "windows_diagnosis.zip";
    static constexpr uint32_t kDefaultTimeoutMs = 40000;

    // Connect and receive time-outs of 40000 ms.
    CHttpClient();
    CHttpClient(uint32_t connectTimeoutMs, uint32_t receiveTimeoutMs);
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Header lines are complete "name:value" texts (a trailing CR LF is
    // allowed); an empty text adds nothing. A header whose name was already
    // added is not added again. A line with a line break inside, or without a
    // name and colon, ends the operation with 87 before anything is sent.

    // POST of `body` (UTF-8) with the browser user agent, the JSON or form
    // content type, header lines 1 to 3, then "customerId:" and "sn:" when
    // those values are non-empty. `rawHeaders`, when given, receives the
    // reply's status line and headers (CR LF separated).
    uint32_t Post(const std::string& url, const std::string& body, std::string& reply, uint32_t& status,
                  const std::string& customerId, const std::string& serial, bool json,
                  const std::string& headerLine1 = {}, const std::string& headerLine2 = {},
                  const std::string& headerLine3 = {}, std::string* rawHeaders = nullptr);
    // POST as JSON with the given header lines in list order.
    uint32_t PostWithHeaders(const std::string& url, const std::string& body, std::string& reply, uint32_t& status,
                             const std::vector<std::string>& headerLines, std::string* rawHeaders = nullptr);
    uint32_t Get(const std::string& url, std::string& reply, uint32_t& status, const std::string& headerLine1 = {},
                 const std::string& headerLine2 = {});
    // GET streamed into `destination` (created 0600, never through a
    // symbolic link). A status other than 200 returns 0 and creates no file;
    // a reply without Content-Length fails with 12150, one longer than the
    // download bound with 12152.
    // Cancelling keeps the part received so far and returns 0.
    uint32_t Download(const std::string& url, const std::filesystem::path& destination, uint32_t& status);
    // PUT of the file's bytes as "application/zip" named kUploadFileName.
    uint32_t PutFile(const std::string& url, const std::filesystem::path& source, std::string& reply,
                     uint32_t& status);

    // Cross-thread members (downloads).
    void setCancel(bool cancel) { cancel_.store(cancel); }
    bool cancelRequested() const { return cancel_.load(); }
    uint32_t progress() const { return progress_.load(); }  // percent of the current download
    bool busy() const { return busy_.load(); }
    uint32_t lastStatus() const { return lastStatus_.load(); }
    uint32_t lastResult() const { return lastResult_.load(); }

    // Bound of reply bodies kept in memory (kHttpMaxReplyBytes by default).
    void setReplyLimit(size_t bytes) { replyLimit_ = bytes; }
    // Bound of a download (kHttpMaxDownloadBytes by default).
    void setDownloadLimit(uint64_t bytes) { downloadLimit_ = bytes; }

private:
    uint32_t exchange(platform::HttpMethod method, const std::string& url, std::string_view body,
                      std::vector<std::string> headerLines, std::string& reply, uint32_t& status,
                      std::string* rawHeaders);
    uint32_t runDownload(const std::string& url, const std::filesystem::path& destination, uint32_t& status);
    void perform(platform::HttpRequest& request, platform::HttpResponse& response);

    const platform::HttpTimeouts timeouts_;
    std::unique_ptr<platform::HttpSession> session_;
    size_t replyLimit_ = kHttpMaxReplyBytes;
    uint64_t downloadLimit_ = kHttpMaxDownloadBytes;

    std::atomic<bool> cancel_{false};
    std::atomic<uint32_t> progress_{0};
    std::atomic<bool> busy_{false};
    std::atomic<uint32_t> lastStatus_{0};
    std::atomic<uint32_t> lastResult_{kHttpNoResult};
};

// Header lines as the transport sends them: each non-empty line with its
// trailing line end removed, a name seen before skipped (add-if-new). Returns 0,
// or 87 for a line with a line break inside or without "name:".
uint32_t AddHeaderLine(std::vector<std::string>& lines, std::string_view line);

// `url` without user information, query and fragment: the form that may be logged.
std::string LoggableUrl(std::string_view url);

}  // namespace vt
