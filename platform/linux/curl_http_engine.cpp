// The HTTP engine on libcurl. A session is one easy handle driven through its
// own multi handle: the multi handle keeps the session's connections alive
// between requests, and driving the transfer ourselves lets the receive
// time-out and the cancel flag act within milliseconds (libcurl's own
// low-speed limit counts whole seconds).
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/http_engine.h"
#include "platform/linux/curl_errors.h"
#include "platform/linux/curl_transfer.h"
#include "platform/linux/owned_file.h"

namespace vt::platform {

namespace {

using namespace curl;

constexpr long kMaxRedirects = 10;
constexpr int kIdleWaitMs = 1000;    // libcurl's own timers shorten this wait
constexpr int kCancelSliceMs = 20;   // how quickly a cancel flag is seen while waiting

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool timeoutIsSet(uint32_t ms)
{
    return ms != 0 && ms != 0xFFFFFFFFu;
}

bool isHttps(const std::string& url)
{
    return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
}

bool isHttp(const std::string& url)
{
    return url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0;
}

// "scheme://host:port" of an absolute address, lower case, with the
// scheme's default port filled in; empty when it cannot be read.
std::string originOf(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return {};
    std::string origin;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            origin = std::string(scheme) + "://" + host + ":" + port;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

bool namedIn(const std::string& line, const std::vector<std::string>& names)
{
    const std::string_view name = std::string_view(line).substr(0, line.find_first_of(": \t;"));
    return std::any_of(names.begin(), names.end(), [&](const std::string& bound) {
        return bound.size() == name.size() && strncasecmp(bound.c_str(), name.data(), name.size()) == 0;
    });
}

// Turns `hop` into the request that follows its redirect to `target`;
// 0, or the result that ends the exchange instead.
uint32_t followRedirect(HttpRequest& hop, uint32_t status, const std::string& target, long followed,
                        std::string& detail)
{
    if (hop.method == HttpMethod::Put) {
        detail = "a redirect of an upload is not followed";
        return kHttpRedirectFailed;
    }
    if (followed >= kMaxRedirects) {
        detail = "too many redirects";
        return kHttpRedirectFailed;
    }
    if (!isHttps(target) && !(isHttp(target) && !isHttps(hop.url))) {
        detail = "a redirect to another scheme or from https to http is not followed";
        return kInternetHttpsToHttpRedirect;
    }
    if (hop.method == HttpMethod::Post && (status == 301 || status == 302 || status == 303)) {
        hop.method = HttpMethod::Get;
        hop.body = {};
    }
    const std::string from = originOf(hop.url);
    if (from.empty() || from != originOf(target)) {
        // A 307 or 308 would send the body again: it may hold a password,
        // which goes to the origin it was written for and nowhere else.
        if (!hop.body.empty()) {
            detail = "a redirect that would send the request's body to another origin is not followed";
            return kHttpRedirectFailed;
        }
        std::erase_if(hop.headers, [&](const std::string& line) { return namedIn(line, hop.originBoundHeaders); });
    }
    hop.url = target;
    return 0;
}

constexpr off_t kMaxCaFileBytes = 4 << 20;

// The extra CA file is trusted only when nobody but its owner can have put
// certificates in it (openOwnedFile: a regular file of this user or root
// that others cannot write). False with the reason in `problem`.
bool readExtraCaFile(const std::string& path, std::string& pem, std::string& problem)
{
    pem.clear();
    const int fd = openOwnedFile(path, O_RDONLY, OthersAccess::Refuse, problem);
    if (fd < 0) {
        if (problem.empty())
            problem = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (info.st_size > kMaxCaFileBytes)
        problem = "it is too large";
    if (problem.empty()) {
        char buffer[8192];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && pem.size() <= static_cast<size_t>(kMaxCaFileBytes))
            pem.append(buffer, static_cast<size_t>(got));
        if (got < 0)
            problem = std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty())
        pem.clear();
    return problem.empty();
}

// Called by libcurl once it has loaded the system's trust store into the
// TLS context: the extra CA's certificates join it.
CURLcode addExtraCa(CURL*, void* sslContext, void* data)
{
    const std::string& pem = *static_cast<const std::string*>(data);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!store || !bio) {
        BIO_free(bio);
        return CURLE_OUT_OF_MEMORY;
    }
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1)
            ++added;
        X509_free(certificate);
    }
    ERR_clear_error();  // the end of the PEM text reads as an error
    BIO_free(bio);
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

class CurlSession final : public HttpSession {
public:
    CurlSession(std::string userAgent, const HttpTimeouts& timeouts)
        : userAgent_(std::move(userAgent)), timeouts_(timeouts)
    {
        initCurlOnce();
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
    }
    ~CurlSession() override
    {
        if (easy_)
            curl_easy_cleanup(easy_);
        if (multi_)
            curl_multi_cleanup(multi_);
    }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    void perform(const HttpRequest& request, HttpResponse& response) override;

private:
    CURLcode configure(Transfer& t, HeaderList& headers, char* errorText);
    CURLcode run(Transfer& t);
    void finish(Transfer& t, CURLcode code, const char* errorText);

    const std::string userAgent_;
    const HttpTimeouts timeouts_;
    // The extra CA file of the current request: its PEM text, or why it was
    // not used.
    std::string extraCaPem_;
    std::string extraCaProblem_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
};

void CurlSession::perform(const HttpRequest& request, HttpResponse& response)
{
    response = HttpResponse{};
    if (!easy_ || !multi_) {
        response.result = kInternetInternalError;
        response.detail = "the HTTP library could not be initialised";
        return;
    }
    if (request.cancel && request.cancel->load()) {
        response.result = kInternetOperationCancelled;
        response.cancelled = true;
        response.detail = "cancelled before the request was sent";
        return;
    }
    extraCaPem_.clear();
    extraCaProblem_.clear();
    if (const std::string caFile = httpExtraCaFile().string(); !caFile.empty()) {
        if (!readExtraCaFile(caFile, extraCaPem_, extraCaProblem_))
            extraCaProblem_ = "the extra CA file " + caFile + " is not used: " + extraCaProblem_;
    }
    HttpRequest hop = request;
    for (long followed = 0;; ++followed) {
        curl_easy_reset(easy_);
        Transfer transfer(hop, response, easy_);
        HeaderList headers;
        char errorText[CURL_ERROR_SIZE] = {};
        CURLcode code = configure(transfer, headers, errorText);
        if (code == CURLE_OK)
            code = run(transfer);
        std::string target;
        if (code != CURLE_OK || transfer.stop != Stop::None || !transfer.redirecting(&target)) {
            finish(transfer, code, errorText);
            return;
        }
        const uint32_t status = transfer.status();
        if (const uint32_t refused = followRedirect(hop, status, target, followed, response.detail)) {
            response.status = status;
            response.result = refused;
            return;
        }
    }
}

CURLcode CurlSession::configure(Transfer& t, HeaderList& headers, char* errorText)
{
    const HttpRequest& request = t.request;
    CURL* easy = easy_;
    CURLcode rc = CURLE_OK;
    auto keep = [&rc](CURLcode code) {
        if (rc == CURLE_OK)
            rc = code;
    };

    for (const std::string& line : request.headers) {
        if (!headers.append(wireHeader(line)))
            return CURLE_OUT_OF_MEMORY;
    }
    // No "Expect: 100-continue" round trip before a body.
    if (request.method != HttpMethod::Get && !headers.append("Expect:"))
        return CURLE_OUT_OF_MEMORY;

    keep(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText));
    keep(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
    keep(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    keep(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));  // perform() follows, see followRedirect
    keep(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    keep(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    keep(curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str()));
    keep(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()));
    keep(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    if (timeoutIsSet(timeouts_.connectMs))
        keep(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connectMs)));

    keep(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    keep(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // The extra CA joins the system's trust store (libcurl's own CA bundle
    // and folder stay as they are). A store shared between transfers would
    // keep it after the file is gone, so the store is not cached then.
    if (!extraCaPem_.empty()) {
        keep(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addExtraCa));
        keep(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &extraCaPem_));
#if LIBCURL_VERSION_NUM >= 0x075700
        keep(curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L));
#endif
    }

    keep(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader));
    keep(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t));
    keep(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody));
    keep(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t));
    keep(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    keep(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress));
    keep(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t));
    keep(curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected));
    keep(curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t));
    if (!request.sink)
        keep(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes)));

    switch (request.method) {
    case HttpMethod::Get:
        keep(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
        break;
    case HttpMethod::Post:
        keep(curl_easy_setopt(easy, CURLOPT_POST, 1L));
        keep(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        keep(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data()));
        break;
    case HttpMethod::Put:
        keep(curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L));
        keep(curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                              static_cast<curl_off_t>(request.upload ? request.upload->size() : 0)));
        keep(curl_easy_setopt(easy, CURLOPT_READFUNCTION, onUpload));
        keep(curl_easy_setopt(easy, CURLOPT_READDATA, &t));
        break;
    }
    return rc;
}

CURLcode CurlSession::run(Transfer& t)
{
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    const bool receiveLimited = timeoutIsSet(timeouts_.receiveMs);
    const auto receiveLimit = std::chrono::milliseconds(timeouts_.receiveMs);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (t.cancelRequested()) {
            t.stop = Stop::Cancelled;
            break;
        }
        int waitMs = kIdleWaitMs;
        if (t.underWay && receiveLimited) {
            const auto silent = platform::clock().now() - t.lastActivity;
            if (silent >= receiveLimit) {
                t.stop = Stop::Silent;
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(receiveLimit - silent).count();
            waitMs = static_cast<int>(std::clamp<int64_t>(left, 1, kIdleWaitMs));
        }
        if (t.request.cancel)
            waitMs = std::min(waitMs, kCancelSliceMs);
        curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
    curl_multi_remove_handle(multi_, easy_);
    return code;
}

void CurlSession::finish(Transfer& t, CURLcode code, const char* errorText)
{
    HttpResponse& response = t.response;
    response.status = t.status();
    // A body-less final reply still reaches the sink.
    if (code == CURLE_OK && t.stop == Stop::None && t.request.sink && !t.sinkBegun)
        t.beginSink();

    switch (t.stop) {
    case Stop::Cancelled:
        response.result = kInternetOperationCancelled;
        response.cancelled = true;
        response.detail = "cancelled";
        return;
    case Stop::TooLarge:
        response.result = kHttpInvalidServerResponse;
        response.detail = "the reply is larger than allowed";
        return;
    case Stop::SinkResult:
        response.result = t.sinkResult;
        response.detail = "the body could not be passed on";
        return;
    case Stop::SkipBody:
        response.result = 0;
        return;
    case Stop::Silent:
        response.result = kInternetTimeout;
        response.detail = "no data within the receive time-out";
        return;
    case Stop::None:
        break;
    }

    CurlFailure failure;
    failure.code = code;
    if (code != CURLE_OK) {
        curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &failure.verifyResult);
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &failure.osErrno);
        failure.refusedRedirect =
            code == CURLE_UNSUPPORTED_PROTOCOL && response.status >= 300 && response.status < 400;
        failure.requestSent = t.underWay;
        response.detail = errorText[0] ? errorText : curl_easy_strerror(code);
        if (!extraCaProblem_.empty())
            response.detail += " (" + extraCaProblem_ + ")";
    }
    response.result = internetErrorFromCurl(failure);
}

class CurlEngine final : public HttpEngine {
public:
    std::unique_ptr<HttpSession> openSession(const std::string& userAgent, const HttpTimeouts& timeouts) override
    {
        return std::make_unique<CurlSession>(userAgent, timeouts);
    }
};

}  // namespace

HttpEngine& systemHttpEngine()
{
    static CurlEngine engine;
    return engine;
}

}  // namespace vt::platform
