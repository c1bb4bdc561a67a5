// The upload of a diagnosis bundle to the orchestrator's log store, in three
// exchanges: the announcement ("/log/url" beside the login address) returns
// a pre-signed upload address, the zip is PUT there, and the outcome is
// reported ("/log/result"). The integer setting "DiagnosisResult" becomes 0
// after a complete success and 1 after any failure, so that a pending
// diagnosis is run again later. Runs on the diagnosis worker while it holds
// the diagnosis lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "diagnostics/diagnosis.h"

namespace vt {

// "AuthUrl" cut before its last "/" + `path` ("/log/url", "/log/result").
std::string DiagnosisUploadUrl(std::string_view authUrl, std::string_view path);

// The announcement body.
std::string AnnouncementBody(const std::string& customerId, int32_t cpeId, const std::string& serial,
                             const std::string& fileName, uint64_t fileSize, int uploadType, bool crashUpload,
                             int crashType);

// The report body after the PUT (result and status of the PUT, its reply).
std::string UploadReportBody(const std::string& logId, const std::string& requestId, uint32_t putResult,
                             uint32_t putStatus, const std::string& putReply, uint64_t uploadedTime);

struct UploadRequest {
    std::filesystem::path zipFile;
    int uploadType = 0;
    bool crashUpload = false;
    int crashType = 2;
    bool connectedMode0 = false;
};

UploadOutcome UploadDiagnosis(const UploadRequest& request);

}  // namespace vt
