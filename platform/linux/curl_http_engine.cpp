// The HTTP engine on libcurl. Each thread keeps one easy handle driven
// through one multi handle of its own, whatever session objects it makes:
// the multi handle keeps the thread's connections alive from one request
// (and one session object) to the next, so that a worker that sends a
// request every few seconds (the heartbeat) makes one TLS handshake, not one
// per request. TLS sessions and resolved names are shared by all threads
// through a share object: when a server has closed a kept connection, the
// next one resumes the TLS session instead of a full handshake. Driving the
// transfer ourselves lets the receive time-out and the cancel flag act
// within milliseconds (libcurl's own low-speed limit counts whole seconds).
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
#include <memory>
#include <mutex>
#include <optional>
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

constexpr auto kTrustStoreLifetime = std::chrono::hours(24);  // as libcurl's own CA cache

// What the transfers of all threads share while the same certificates are
// trusted: TLS sessions, resolved names and, when an extra CA file is used,
// one trust store of the system's certificates and the extra ones. A
// resumed TLS session skips the certificate check, so a new trust (the
// extra CA file changed or went) starts a new Trust and the threads' kept
// connections and sessions made under the old one are dropped.
class Trust {
public:
    explicit Trust(std::string extraCaPem) : extraCaPem_(std::move(extraCaPem))
    {
        share_ = curl_share_init();
        if (!share_)
            return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Trust()
    {
        if (share_)
            curl_share_cleanup(share_);
        if (store_)
            X509_STORE_free(store_);
    }
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

    CURLSH* share() const { return share_; }
    const std::string& extraCaPem() const { return extraCaPem_; }

    // The system's trust store with the extra CA's certificates added, built
    // once (and again after a day); null when the extra file held none.
    X509_STORE* extendedStore(CURL* easy)
    {
        std::lock_guard<std::mutex> hold(storeMutex_);
        const auto now = std::chrono::steady_clock::now();
        if (store_ && now - storeBuilt_ < kTrustStoreLifetime)
            return store_;
        if (store_)
            X509_STORE_free(store_);
        store_ = buildStore(easy);
        storeBuilt_ = now;
        return store_;
    }

private:
    X509_STORE* buildStore(CURL* easy) const
    {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        // libcurl's own defaults (the system bundle and folder).
        char* file = nullptr;
        char* folder = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
        curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
        if (file)
            X509_STORE_load_file(store, file);
        if (folder)
            X509_STORE_load_path(store, folder);
        if (!file && !folder)
            X509_STORE_set_default_paths(store);
        ERR_clear_error();  // a missing default is not our failure
        // As libcurl sets its own store: trusted certificates first, and a
        // chain may end at any trusted certificate.
        X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        BIO* bio = BIO_new_mem_buf(extraCaPem_.data(), static_cast<int>(extraCaPem_.size()));
        int added = 0;
        while (bio) {
            X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            if (!certificate)
                break;
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++added;
            X509_free(certificate);
        }
        ERR_clear_error();  // the end of the PEM text reads as an error
        BIO_free(bio);
        if (added == 0) {
            X509_STORE_free(store);
            return nullptr;
        }
        return store;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Trust*>(user)->locks_[static_cast<size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Trust*>(user)->locks_[static_cast<size_t>(data) % kLocks].unlock();
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    const std::string extraCaPem_;
    CURLSH* share_ = nullptr;
    std::mutex locks_[kLocks];
    std::mutex storeMutex_;
    X509_STORE* store_ = nullptr;
    std::chrono::steady_clock::time_point storeBuilt_{};
};

// The Trust of the current extra CA (same PEM text, same Trust).
std::shared_ptr<Trust> trustFor(const std::string& extraCaPem)
{
    static std::mutex mutex;
    static std::shared_ptr<Trust> current;
    std::lock_guard<std::mutex> hold(mutex);
    if (!current || current->extraCaPem() != extraCaPem)
        current = std::make_shared<Trust>(extraCaPem);
    return current;
}

// Called by libcurl with a new connection's TLS context: the extended
// store takes the place of the one libcurl made (which, with no CA file or
// folder named, is empty: nothing was loaded twice).
CURLcode useExtendedStore(CURL* easy, void* sslContext, void* data)
{
    X509_STORE* store = static_cast<Trust*>(data)->extendedStore(easy);
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

// The easy and multi handles of one thread, kept for the thread's life.
struct ThreadHandles {
    ThreadHandles() = default;
    ThreadHandles(const ThreadHandles&) = delete;
    ThreadHandles& operator=(const ThreadHandles&) = delete;
    ~ThreadHandles() { release(); }

    void release()
    {
        if (multi)
            curl_multi_cleanup(multi);  // closes the kept connections
        if (easy)
            curl_easy_cleanup(easy);
        multi = nullptr;
        easy = nullptr;
        trust.reset();
    }
    // Ready for a request under `wanted`: false when libcurl cannot make them.
    bool prepare(const std::shared_ptr<Trust>& wanted)
    {
        if (trust != wanted)
            release();
        if (!easy) {
            initCurlOnce();
            easy = curl_easy_init();
            multi = curl_multi_init();
            trust = wanted;
        }
        return easy && multi && trust && trust->share();
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::shared_ptr<Trust> trust;
};

// Set once the thread's handles are gone: a request made while the thread
// ends (a static object's destructor at exit) uses handles of its own.
thread_local bool t_handlesGone = false;

struct KeptHandles : ThreadHandles {
    ~KeptHandles() { t_handlesGone = true; }
};

ThreadHandles& threadHandles()
{
    thread_local KeptHandles handles;
    return handles;
}

// A session's own state is its user agent and time-outs; the handles and
// the connections they keep belong to the calling thread (threadHandles()).
class CurlSession final : public HttpSession {
public:
    CurlSession(std::string userAgent, const HttpTimeouts& timeouts)
        : userAgent_(std::move(userAgent)), timeouts_(timeouts)
    {
    }

    void perform(const HttpRequest& request, HttpResponse& response) override;

private:
    CURLcode configure(Transfer& t, HeaderList& headers, char* errorText);
    CURLcode run(Transfer& t);
    void finish(Transfer& t, CURLcode code, const char* errorText);

    const std::string userAgent_;
    const HttpTimeouts timeouts_;
    // Why the extra CA file of the current request was not used.
    std::string extraCaProblem_;
    // The calling thread's handles, during perform().
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    Trust* trust_ = nullptr;
};

void CurlSession::perform(const HttpRequest& request, HttpResponse& response)
{
    response = HttpResponse{};
    if (request.cancel && request.cancel->load()) {
        response.result = kInternetOperationCancelled;
        response.cancelled = true;
        response.detail = "cancelled before the request was sent";
        return;
    }
    std::string extraCaPem;
    extraCaProblem_.clear();
    if (const std::string caFile = httpExtraCaFile().string(); !caFile.empty()) {
        if (!readExtraCaFile(caFile, extraCaPem, extraCaProblem_))
            extraCaProblem_ = "the extra CA file " + caFile + " is not used: " + extraCaProblem_;
    }
    std::optional<ThreadHandles> ownHandles;
    ThreadHandles& handles = t_handlesGone ? ownHandles.emplace() : threadHandles();
    if (!handles.prepare(trustFor(extraCaPem))) {
        handles.release();
        response.result = kInternetInternalError;
        response.detail = "the HTTP library could not be initialised";
        return;
    }
    easy_ = handles.easy;
    multi_ = handles.multi;
    trust_ = handles.trust.get();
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
    keep(curl_easy_setopt(easy, CURLOPT_SHARE, trust_->share()));
    // The extra CA joins the system's trust store in a store of the Trust's
    // own, built once: libcurl loads no CA file or folder of its own then.
    if (!trust_->extraCaPem().empty()) {
        keep(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
        keep(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
        keep(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useExtendedStore));
        keep(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, trust_));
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
        // libcurl sends a request again on a new connection when a kept one
        // turns out dead before the reply: a body (credentials, a form) goes
        // on a connection of its own, so the server never gets it twice and
        // a dropped connection is reported as such. The empty heartbeat
        // keeps riding the kept connection.
        if (!request.body.empty())
            keep(curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L));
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
