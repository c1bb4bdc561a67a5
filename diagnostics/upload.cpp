/*
 * Sends a diagnosis bundle in three requests. A POST to "/log/url" announces the zip and gets back
 * an upload address, a request ID and a log ID. A PUT then sends the file to that address, and a
 * POST to "/log/result" reports how the PUT went, even when it failed. Both POSTs go to the folder
 * of the stored auth address and carry the customer ID, the serial and the session token. Each
 * failure stops the upload, fills the outcome's reason and stores "DiagnosisResult" 1; only the
 * complete path stores 0, which is the value onlyIfPending runs test.
 */
#include "diagnostics/upload.h"

#include <cctype>

#include <atomic>

#include "connection/datapath_service.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "diagnostics/diagnosis_texts.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/resolver.h"
#include "session/heartbeat_state.h"

namespace vt {

namespace {

constexpr uint32_t kPutCannotConnect = platform::kInternetCannotConnect;  // 12029
constexpr uint32_t kPutNameNotResolved = platform::kInternetNameNotResolved;
constexpr uint32_t kPutFileInUse = 32;
constexpr uint32_t kPutFileNotFound = platform::kErrorFileNotFound;
// The part of a refused upload's reply that goes into the report.
constexpr size_t kReportedReplyChars = 512;

void saveResult(int32_t value)
{
    uint32_t error = 0;
    if (!settings().writeInt("DiagnosisResult", value, &error))
        ClientLog::write(format("Failed to save %s to registry, error code:%u", "DiagnosisResult", error),
                         LogLevel::Error);
}

// Only a reply whose "code" is 401 sets a flag, and only for invalidReasonCode 1, 3 or 5; any
// other reason leaves the outcome unchanged.
void readRefusal(const std::string& reply, UploadOutcome& outcome)
{
    if (JsonGetInt(reply, "code", 0) != 401)
        return;
    switch (JsonGetInt(reply, "invalidReasonCode", -1)) {
    case 1:
        outcome.passwordChange = true;
        break;
    case 3:
        outcome.kickedOff = true;
        break;
    case 5:
        outcome.directoryChanged = true;
        break;
    default:
        break;
    }
}

uint64_t secondsSince1970()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     platform::clock().wallNow().time_since_epoch())
                                     .count());
}

bool isHttpsAddress(std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
            return false;
    return true;
}

}  // namespace

std::string DiagnosisUploadUrl(std::string_view authUrl, std::string_view path)
{
    const size_t slash = authUrl.rfind('/');
    std::string base(slash == std::string_view::npos ? authUrl : authUrl.substr(0, slash));
    return base + std::string(path);
}

std::string AnnouncementBody(const std::string& customerId, int32_t cpeId, const std::string& serial,
                             const std::string& fileName, uint64_t fileSize, int uploadType, bool crashUpload,
                             int crashType)
{
    const std::string customer = JsonEscape(customerId);
    const std::string sn = JsonEscape(serial);
    const std::string file = JsonEscape(fileName);
    const auto size = static_cast<unsigned long long>(fileSize);
    // With cpeId -1 the cpeId field is left out entirely rather than sent as -1.
    std::string body =
        cpeId == -1
            ? format(R"({"customerId":"%s","sn":"%s","fileName":"%s","fileSize":%llu,"type":%d})", customer.c_str(),
                     sn.c_str(), file.c_str(), size, uploadType)
            : format(R"({"customerId":"%s","cpeId":%d,"sn":"%s","fileName":"%s","fileSize":%llu,"type":%d})",
                     customer.c_str(), cpeId, sn.c_str(), file.c_str(), size, uploadType);
    // The closing brace is dropped and put back after the crash field, so crashType 1 adds
    // "DP_Crash" and any other value adds "UI_Crash".
    if (crashUpload) {
        body.pop_back();
        body += format(R"(,"crashType":"%s"})", crashType == 1 ? "DP_Crash" : "UI_Crash");
    }
    return body;
}

std::string UploadReportBody(const std::string& logId, const std::string& requestId, uint32_t putResult,
                             uint32_t putStatus, const std::string& putReply, uint64_t uploadedTime)
{
    const std::string log = JsonEscape(logId);
    const std::string request = JsonEscape(requestId);
    const auto time = static_cast<unsigned long long>(uploadedTime);
    // Success needs both a zero transport result and status 200; the reason is then empty.
    if (putResult == 0 && putStatus == 200)
        return format(R"({"logId":"%s","errorCode":200, "reason":"","requestId":"%s","uploaded":true,"uploadedTime":%llu})",
                      log.c_str(), request.c_str(), time);
    // A PUT that reached status 200 but still returned an error gives errorCode 28, and every
    // other failure gives 10001. For example, result 12029 with status 0 yields 10001 and "Can not
    // connect server".
    const int errorCode = putStatus == 200 ? 28 : 10001;
    std::string reason;
    switch (putResult) {
    case kPutCannotConnect:
        reason = "Can not connect server";
        break;
    case kPutFileInUse:
        reason = "The operation is too frequent, please try again later";
        break;
    case kPutNameNotResolved:
        reason = "The server name could not be resolved";
        break;
    case kPutFileNotFound:
        reason = "Could not find diagnostic file";
        break;
    // Unlisted results carry both numbers and at most the first 512 characters of the reply,
    // escaped together with the rest of the reason.
    default:
        reason = format("error code %u, status code %u, content: %s", putResult, putStatus,
                        putReply.substr(0, kReportedReplyChars).c_str());
        break;
    }
    return format(R"({"logId":"%s","errorCode":%d,"reason":"%s","requestId":"%s","uploaded":false,"uploadedTime":%llu})",
                  log.c_str(), errorCode, JsonEscape(reason).c_str(), request.c_str(), time);
}

UploadOutcome UploadDiagnosis(const UploadRequest& request)
{
    UploadOutcome outcome;
    ClientLog::writeResource(diagnosis_text::kUploadStarts, LogLevel::Info);
    // The heartbeat state's flag is set before any request of the upload is made.
    heartbeatState().suppressTokenRefusal = true;

    // Every early return goes through this: it records the reason, stores "DiagnosisResult" 1 and
    // returns a copy of the outcome as filled so far.
    const auto fail = [&](std::string why) {
        outcome.failure = std::move(why);
        saveResult(1);
        return outcome;
    };

    const std::string token = settings().readProtectedString("AuthToken");
    if (token.empty()) {
        ClientLog::writeResource(diagnosis_text::kNoToken, LogLevel::Error);
        return fail("no session token is stored (sign in first)");
    }
    const int32_t cpeId = settings().readInt("CpeId", -1);
    const std::string customerId = settings().readProtectedString("CustomerId");
    if (customerId.empty()) {
        ClientLog::writeResource(diagnosis_text::kNoCustomer, LogLevel::Error);
        return fail("no customer ID is stored (sign in first)");
    }
    const std::string authUrl = OrchestratorEndpoint::StoredAuthUrl();
    const std::string serial = HostFacts::GetSerial();

    // An unreadable size is logged and announced as 0 instead of stopping the upload.
    std::error_code sizeError;
    uint64_t size = std::filesystem::file_size(request.zipFile, sizeError);
    if (sizeError) {
        ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kSizeUnknown,
                                       static_cast<uint32_t>(sizeError.value()));
        size = 0;
    }

    // The announcement.
    const std::string body = AnnouncementBody(customerId, cpeId, serial, request.zipFile.filename().string(), size,
                                              request.uploadType, request.crashUpload, request.crashType);
    std::string reply;
    uint32_t status = 0;
    uint32_t result = CHttpClient().Post(DiagnosisUploadUrl(authUrl, "/log/url"), body, reply, status, customerId,
                                         serial, true, OrchestratorEndpoint::AuthTokenHeader(token));
    // A transport error or any status other than 200 counts as a refusal. The reply is still read,
    // so a 401 with reason 1, 3 or 5 sets passwordChange, kickedOff or directoryChanged.
    if (result != 0 || status != 200) {
        outcome.serverReachable = false;
        outcome.failingStatus = status;
        ClientLog::writeResource(diagnosis_text::kAnnounceRefused, LogLevel::Info);
        ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kAnnounceReply, status, result, reply.c_str());
        readRefusal(reply, outcome);
        return fail(result != 0 ? format("the orchestrator cannot be reached (error %u)", result)
                                : format("the orchestrator refused the upload (status %u)", status));
    }
    outcome.serverReachable = true;
    // The address is unescaped before use, and only its loggable form is written to the log below.
    const std::string uploadUrl = UnescapeSlashQuoteBackslash(JsonGetString(reply, "uploadUrl"));
    const std::string requestId = JsonGetString(reply, "requestId");
    const std::string logId = JsonGetString(reply, "logId");
    // The upload address's query is its signature: never logged.
    ClientLog::writeResourceFormat(
        LogLevel::Info, diagnosis_text::kAnnounceReply, status, 0u,
        format("uploadUrl %s, requestId %s, logId %s", LoggableUrl(uploadUrl).c_str(), requestId.c_str(), logId.c_str())
            .c_str());
    ClientLog::writeResource(diagnosis_text::kUploadAddress, LogLevel::Info);
    // The log ID is kept even when the address check below fails.
    outcome.logId = logId;
    // The bundle holds the user's logs: it never travels in the clear.
    if (!isHttpsAddress(uploadUrl)) {
        ClientLog::write("The upload address is not https: the bundle is not sent", LogLevel::Error);
        return fail("the upload address the orchestrator gave is not https, so the bundle was not sent");
    }

    // An upload store on a link-local address is reached around the tunnel.
    if (!request.connectedMode0) {
        const platform::Ipv4Lookup lookup = platform::resolver().resolveIpv4(OrchestratorEndpoint::HostOf(uploadUrl));
        if (lookup.lookupError == 0 && !lookup.addresses.empty() && lookup.addresses.front().starts_with("169")) {
            int32_t index = -1;
            routeObject()->AddRoutes("", lookup.addresses.front(), index);
        }
    }

    // The PUT.
    std::string putReply;
    uint32_t putStatus = 0;
    const uint32_t putResult = CHttpClient().PutFile(uploadUrl, request.zipFile, putReply, putStatus);
    // The upload time is taken right after the PUT returns and goes into the report whichever way
    // the PUT ended.
    const uint64_t uploadedTime = secondsSince1970();
    const std::string report = UploadReportBody(logId, requestId, putResult, putStatus, putReply, uploadedTime);
    const std::string resultUrl = DiagnosisUploadUrl(authUrl, "/log/result");
    // On a failed PUT the report is still posted, but its reply is ignored and failingStatus stays
    // 0. The failure text tells a transport error apart from a refusal by the store.
    if (putResult != 0 || putStatus != 200) {
        ClientLog::writeResource(diagnosis_text::kUploadFailed, LogLevel::Error);
        ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kUploadReply, putStatus, putResult,
                                       putReply.substr(0, kReportedReplyChars).c_str());
        ClientLog::writeResource(diagnosis_text::kReporting, LogLevel::Info);
        std::string ignoredReply;
        uint32_t ignoredStatus = 0;
        CHttpClient().Post(resultUrl, report, ignoredReply, ignoredStatus, customerId, serial, true,
                           OrchestratorEndpoint::AuthTokenHeader(token));
        return fail(putResult != 0 ? format("the upload did not complete (error %u)", putResult)
                                   : format("the log store refused the upload (status %u)", putStatus));
    }

    ClientLog::writeResource(diagnosis_text::kReporting, LogLevel::Info);
    std::string reportReply;
    uint32_t reportStatus = 0;
    result = CHttpClient().Post(resultUrl, report, reportReply, reportStatus, customerId, serial, true,
                                OrchestratorEndpoint::AuthTokenHeader(token));
    // Of the report's refusal reasons, only invalidReasonCode 1 is read, and it sets
    // passwordChange.
    if (result != 0 || reportStatus != 200) {
        outcome.failingStatus = reportStatus;
        ClientLog::writeResource(diagnosis_text::kReportFailed, LogLevel::Error);
        ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kRequestFailed, result, reportReply.c_str(),
                                       reportStatus);
        if (JsonGetInt(reportReply, "code", 0) == 401 && JsonGetInt(reportReply, "invalidReasonCode", -1) == 1)
            outcome.passwordChange = true;
        return fail(format("the upload could not be reported (error %u, status %u)", result, reportStatus));
    }
    // Only here is "DiagnosisResult" reset to 0, after both the store and the orchestrator
    // accepted. The returned address omits its signing query.
    saveResult(0);
    outcome.uploaded = true;
    outcome.uploadUrl = LoggableUrl(uploadUrl);
    return outcome;
}

}  // namespace vt
