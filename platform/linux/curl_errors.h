// libcurl's failures in the WinINet numbering that the rest of the client
// reacts to (platform/error_codes.h). The one table lives in curl_errors.cpp.
#pragma once

#include <cstdint>

namespace vt::platform {

struct CurlFailure {
    int code = 0;              // CURLcode of the finished transfer
    long verifyResult = 0;     // CURLINFO_SSL_VERIFYRESULT (an X509_V_ERR_* value)
    long osErrno = 0;          // CURLINFO_OS_ERRNO
    bool refusedRedirect = false;  // a redirect to a scheme this request may not follow
    bool requestSent = false;      // the failure came after the request went out
};

// 0 for CURLE_OK, otherwise the transport result number.
uint32_t internetErrorFromCurl(const CurlFailure& failure);

}  // namespace vt::platform
