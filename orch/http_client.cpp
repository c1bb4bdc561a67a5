/*
 * Builds each request for CHttpClient and hands it to the platform session through perform().
 * perform() applies the reply limit and logs any failure with the URL reduced by LoggableUrl.
 * Post, PostWithHeaders and Get clear their outputs, collect header lines through AddHeaderLine,
 * stop with kErrorInvalidParameter before sending if a line is malformed, and pass through
 * exchange(). exchange() drops credential headers for a URL the orchestrator endpoint refuses.
 * PutFile skips exchange() and streams a file through FileSource.
 */
#include "orch/http_client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/client_log.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/error_codes.h"

namespace vt {

namespace {

constexpr std::string_view kBrowserAgentLine =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/75.0.3770.80 Safari/537.36\r\n";
constexpr std::string_view kJsonTypeLine = "Content-Type:application/json\r\n";
constexpr std::string_view kFormTypeLine = "Content-Type:application/x-www-form-urlencoded\r\n";
constexpr std::string_view kZipTypeLine = "Content-Type: application/zip\r\n";

// Used only for log text; "?" covers a value outside the three listed methods.
const char* methodName(platform::HttpMethod method)
{
    switch (method) {
    case platform::HttpMethod::Get:
        return "GET";
    case platform::HttpMethod::Post:
        return "POST";
    case platform::HttpMethod::Put:
        return "PUT";
    }
    return "?";
}

// Header names compare without regard to case, so "Content-Type" and "content-type" count as the
// same name. The size check must come first, because the three-iterator std::equal would otherwise
// read past the end of b.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// When the line has no colon, find gives npos and the whole line is the name. Trailing blanks are
// dropped, so "sn :1" gives "sn".
std::string_view headerName(std::string_view line)
{
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return name;
}

// The file a PUT sends, read in pieces.
class FileSource final : public platform::HttpUploadSource {
public:
    ~FileSource() override
    {
        if (file_)
            std::fclose(file_);
    }
    // Returns 0 or an error code, and a directory is refused with access denied before fopen. If
    // file_size fails after a successful fopen, file_ stays open and the destructor closes it.
    uint32_t open(const std::filesystem::path& path)
    {
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            return platform::kErrorAccessDenied;
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_)
            return platform::systemErrorFromErrno(errno);
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (error)
            return platform::systemErrorFromErrno(error.value());
        size_ = size;
        return 0;
    }
    uint64_t size() const override { return size_; }
    // A return of 0 with `error` left untouched means end of file. `error` is set only when ferror
    // reports a failure.
    size_t read(char* buffer, size_t capacity, uint32_t& error) override
    {
        const size_t got = std::fread(buffer, 1, capacity, file_);
        if (got == 0 && std::ferror(file_))
            error = platform::systemErrorFromErrno(errno);
        return got;
    }

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace

// Only trailing CR and LF are stripped. For example, "sn:123\r\n" becomes "sn:123", but
// "A:1\r\nB:2" returns kErrorInvalidParameter. An empty line is accepted and adds nothing.
uint32_t AddHeaderLine(std::vector<std::string>& lines, std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.empty())
        return 0;
    // A line break inside would start a header of its own.
    if (line.find_first_of("\r\n") != std::string_view::npos)
        return platform::kErrorInvalidParameter;
    const size_t colon = line.find(':');
    const std::string_view name = headerName(line);
    // An empty name covers lines such as ":value" or " :value".
    if (colon == std::string_view::npos || name.empty())
        return platform::kErrorInvalidParameter;
    // The first line with a given name wins and a later one is dropped without error. In Post, the
    // fixed agent and content-type lines are added first, so caller lines cannot replace them.
    for (const std::string& present : lines) {
        if (sameName(headerName(present), name))
            return 0;
    }
    lines.emplace_back(line);
    return 0;
}

std::string LoggableUrl(std::string_view url)
{
    std::string_view kept = url.substr(0, url.find_first_of("?#"));
    std::string result;
    const size_t scheme = kept.find("://");
    const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t hostEnd = std::min(kept.find('/', hostStart), kept.size());
    // rfind takes the last '@' before the path, so an '@' inside the user information is removed
    // with it.
    const size_t at = kept.substr(0, hostEnd).rfind('@');
    if (at != std::string_view::npos && at >= hostStart) {
        result.append(kept.substr(0, hostStart));
        result.append(kept.substr(at + 1));
    } else {
        result.append(kept);
    }
    return result;
}

CHttpClient::CHttpClient() : CHttpClient(kDefaultTimeoutMs, kDefaultTimeoutMs) {}

// The session opens once, here. openSession may yield null, and perform() handles that case.
CHttpClient::CHttpClient(uint32_t connectTimeoutMs, uint32_t receiveTimeoutMs)
    : timeouts_{connectTimeoutMs, receiveTimeoutMs},
      session_(platform::httpEngine().openSession(kSessionAgent, timeouts_))
{
}

CHttpClient::~CHttpClient() = default;

// Without a session, the response is reset and given an internal error instead of being sent.
// replyLimit_ is copied into every request, so setReplyLimit applies from the next call. Every
// non-zero result is logged, downloads included.
void CHttpClient::perform(platform::HttpRequest& request, platform::HttpResponse& response)
{
    if (!session_) {
        response = platform::HttpResponse{};
        response.result = platform::kInternetInternalError;
        response.detail = "no HTTP session";
    } else {
        request.maxBodyBytes = replyLimit_;
        session_->perform(request, response);
    }
    if (response.result != 0) {
        ClientLog::writeFormatDebug("HTTP %s %s failed, result %u: %s", methodName(request.method),
                                    LoggableUrl(request.url).c_str(), response.result, response.detail.c_str());
    }
}

// headerLines is taken by value, so erase_if edits the caller's moved-in list and nothing shared.
// The raw headers are requested only when the caller passes a place for them.
uint32_t CHttpClient::exchange(platform::HttpMethod method, const std::string& url, std::string_view body,
                               std::vector<std::string> headerLines, std::string& reply, uint32_t& status,
                               std::string* rawHeaders)
{
    // Credentials go to the orchestrator's own origin only, and never follow
    // a redirect to another origin.
    std::erase_if(headerLines, [&](const std::string& line) {
        if (!OrchestratorEndpoint::IsCredentialHeader(line) || OrchestratorEndpoint::MayCarryToken(url))
            return false;
        ClientLog::write("A credential header is not sent to " + LoggableUrl(url) +
                             ": it is not the orchestrator's origin",
                         LogLevel::Warn);
        return true;
    });
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headerLines);
    request.originBoundHeaders = OrchestratorEndpoint::CredentialHeaderNames();
    request.body = body;
    request.wantRawHeaders = rawHeaders != nullptr;
    platform::HttpResponse response;
    perform(request, response);
    // The body is moved out even when the result is non-zero, so the caller sees whatever the
    // session left in it.
    reply = std::move(response.body);
    status = response.status;
    if (rawHeaders)
        *rawHeaders = std::move(response.rawHeaders);
    return response.result;
}

uint32_t CHttpClient::Post(const std::string& url, const std::string& body, std::string& reply, uint32_t& status,
                           const std::string& customerId, const std::string& serial, bool json,
                           const std::string& headerLine1, const std::string& headerLine2,
                           const std::string& headerLine3, std::string* rawHeaders)
{
    // Outputs are reset first, so an early return leaves an empty reply and status 0.
    reply.clear();
    status = 0;
    if (rawHeaders)
        rawHeaders->clear();
    std::vector<std::string> lines;
    // Each AddHeaderLine returns 0 or kErrorInvalidParameter, so the OR is non-zero when any line
    // is bad. Every line is still checked and added.
    uint32_t invalid = 0;
    invalid |= AddHeaderLine(lines, kBrowserAgentLine);
    invalid |= AddHeaderLine(lines, json ? kJsonTypeLine : kFormTypeLine);
    invalid |= AddHeaderLine(lines, headerLine1);
    invalid |= AddHeaderLine(lines, headerLine2);
    invalid |= AddHeaderLine(lines, headerLine3);
    // The value is appended as given, so a customerId containing a line break makes the line
    // invalid.
    if (!customerId.empty())
        invalid |= AddHeaderLine(lines, "customerId:" + customerId);
    if (!serial.empty())
        invalid |= AddHeaderLine(lines, "sn:" + serial);
    if (invalid != 0) {
        ClientLog::writeFormatDebug("HTTP POST %s not sent: a header line is malformed", LoggableUrl(url).c_str());
        return platform::kErrorInvalidParameter;
    }
    return exchange(platform::HttpMethod::Post, url, body, std::move(lines), reply, status, rawHeaders);
}

uint32_t CHttpClient::PostWithHeaders(const std::string& url, const std::string& body, std::string& reply,
                                      uint32_t& status, const std::vector<std::string>& headerLines,
                                      std::string* rawHeaders)
{
    reply.clear();
    status = 0;
    if (rawHeaders)
        rawHeaders->clear();
    // The browser agent and JSON type come before the caller's lines, so a caller line with either
    // name is dropped.
    std::vector<std::string> lines;
    uint32_t invalid = 0;
    invalid |= AddHeaderLine(lines, kBrowserAgentLine);
    invalid |= AddHeaderLine(lines, kJsonTypeLine);
    for (const std::string& line : headerLines)
        invalid |= AddHeaderLine(lines, line);
    if (invalid != 0) {
        ClientLog::writeFormatDebug("HTTP POST %s not sent: a header line is malformed", LoggableUrl(url).c_str());
        return platform::kErrorInvalidParameter;
    }
    return exchange(platform::HttpMethod::Post, url, body, std::move(lines), reply, status, rawHeaders);
}

uint32_t CHttpClient::Get(const std::string& url, std::string& reply, uint32_t& status, const std::string& headerLine1,
                          const std::string& headerLine2)
{
    reply.clear();
    status = 0;
    std::vector<std::string> lines;
    // The bitwise | evaluates both calls, so headerLine2 is added even when headerLine1 is empty.
    if ((AddHeaderLine(lines, headerLine1) | AddHeaderLine(lines, headerLine2)) != 0) {
        ClientLog::writeFormatDebug("HTTP GET %s not sent: a header line is malformed", LoggableUrl(url).c_str());
        return platform::kErrorInvalidParameter;
    }
    return exchange(platform::HttpMethod::Get, url, {}, std::move(lines), reply, status, nullptr);
}

uint32_t CHttpClient::PutFile(const std::string& url, const std::filesystem::path& source, std::string& reply,
                              uint32_t& status)
{
    reply.clear();
    status = 0;
    // The FileSource lives on this stack frame, and request.upload points to it only until perform
    // returns.
    FileSource file;
    if (const uint32_t error = file.open(source)) {
        ClientLog::writeFormatDebug("Failed to open the file to upload, error code %u", error);
        return error;
    }
    std::vector<std::string> lines;
    // Both results are ignored. PutFile does not pass through exchange, so it gets no credential
    // filtering and no raw headers.
    AddHeaderLine(lines, kZipTypeLine);
    AddHeaderLine(lines, std::string("Content-Disposition: attachment; filename=\"") + kUploadFileName + "\"\r\n");

    platform::HttpRequest request;
    request.method = platform::HttpMethod::Put;
    request.url = url;
    request.headers = std::move(lines);
    request.upload = &file;
    platform::HttpResponse response;
    perform(request, response);
    reply = std::move(response.body);
    status = response.status;
    return response.result;
}

}  // namespace vt
