// CHttpClient::Download: a GET streamed into a file with progress and cancel.
// Large installers pass through in pieces and never sit in memory; a reply
// longer than the client's download bound is refused before any file exists.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/client_log.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "platform/error_codes.h"
#include "platform/folders.h"

namespace vt {

namespace {

// Creates the destination only for a 200 reply of known length within the
// bound, then writes each piece as it arrives and keeps the progress up to
// date. The file is this user's own: created 0600, never through a link.
class FileSink final : public platform::HttpDownloadSink {
public:
    FileSink(const std::filesystem::path& destination, std::atomic<uint32_t>& progress, uint64_t limit)
        : destination_(destination), progress_(progress), limit_(limit)
    {
    }
    ~FileSink() override { close(); }

    uint32_t begin(uint32_t status, int64_t contentLength) override
    {
        if (status != 200)
            return platform::kHttpSkipBody;  // the caller looks at the status
        if (contentLength < 0) {
            ClientLog::writeFormatDebug("Failed to get file size, error code %u", platform::kHttpHeaderNotFound);
            return platform::kHttpHeaderNotFound;
        }
        if (static_cast<uint64_t>(contentLength) > limit_) {
            ClientLog::write(format("The download of %lld bytes is larger than the %llu allowed",
                                    static_cast<long long>(contentLength), static_cast<unsigned long long>(limit_)),
                             LogLevel::Error);
            return platform::kHttpInvalidServerResponse;
        }
        file_ = platform::openPrivateFile(destination_, "wb");
        if (!file_) {
            const uint32_t error = platform::systemErrorFromErrno(errno);
            ClientLog::writeFormatDebug("Failed to create file error code %u", error);
            return error;
        }
        length_ = static_cast<uint64_t>(contentLength);
        if (length_ == 0)
            progress_.store(100);
        return 0;
    }

    uint32_t write(const char* data, size_t size) override
    {
        // The announced length is within the bound; a body longer than it is not.
        if (size > length_ - std::min(received_, length_))
            return platform::kHttpInvalidServerResponse;
        if (std::fwrite(data, 1, size, file_) != size) {
            const uint32_t error = platform::systemErrorFromErrno(errno);
            ClientLog::writeFormatDebug("Failed to write file error code %u", error);
            return error;
        }
        received_ += size;
        if (length_ > 0)
            progress_.store(static_cast<uint32_t>(std::min<uint64_t>(received_ * 100 / length_, 100)));
        return 0;
    }

    bool created() const { return file_ != nullptr || closed_; }

    // 0, or the error of the last buffered write.
    uint32_t close()
    {
        if (!file_)
            return 0;
        const int failed = std::fclose(file_);
        file_ = nullptr;
        closed_ = true;
        return failed != 0 ? platform::systemErrorFromErrno(errno) : 0;
    }

private:
    const std::filesystem::path destination_;
    std::atomic<uint32_t>& progress_;
    const uint64_t limit_;
    std::FILE* file_ = nullptr;
    bool closed_ = false;
    uint64_t length_ = 0;
    uint64_t received_ = 0;
};

}  // namespace

uint32_t CHttpClient::Download(const std::string& url, const std::filesystem::path& destination, uint32_t& status)
{
    busy_.store(true);
    status = 0;
    progress_.store(0);
    const uint32_t result = runDownload(url, destination, status);
    lastStatus_.store(status);
    lastResult_.store(result);
    busy_.store(false);
    return result;
}

uint32_t CHttpClient::runDownload(const std::string& url, const std::filesystem::path& destination, uint32_t& status)
{
    if (cancel_.load()) {
        ClientLog::writeFormatDebug("Failed to send request error code %u", platform::kInternetOperationCancelled);
        return platform::kInternetOperationCancelled;
    }
    FileSink sink(destination, progress_, downloadLimit_);
    platform::HttpRequest request;
    request.method = platform::HttpMethod::Get;
    request.url = url;
    request.sink = &sink;
    request.cancel = &cancel_;
    platform::HttpResponse response;
    perform(request, response);
    status = response.status;

    const bool created = sink.created();
    const uint32_t closeError = sink.close();
    if (response.cancelled) {
        // Cancelled while the body came in: the part received stays in place.
        if (created)
            return closeError;
        ClientLog::writeFormatDebug("Failed to send request error code %u", response.result);
        return response.result;
    }
    if (response.result != 0) {
        if (response.status == 0)
            ClientLog::writeFormatDebug("Failed to send request error code %u", response.result);
        return response.result;
    }
    return closeError;
}

}  // namespace vt
