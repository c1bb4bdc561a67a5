// Result numbers the client shares with the system it was designed around:
// the windows, the log and the server reports react to these exact values,
// so every transport and file failure is reported with one of them.
#pragma once

#include <cstdint>

namespace vt::platform {

// System error numbers returned by file operations.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorWriteFault = 29;
inline constexpr uint32_t kErrorReadFault = 30;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorFileTooLarge = 223;

// Internet transport results (the WinINet numbering).
inline constexpr uint32_t kInternetTimeout = 12002;
inline constexpr uint32_t kInternetInternalError = 12004;
inline constexpr uint32_t kInternetInvalidUrl = 12005;
inline constexpr uint32_t kInternetUnrecognizedScheme = 12006;
inline constexpr uint32_t kInternetNameNotResolved = 12007;
inline constexpr uint32_t kInternetOperationCancelled = 12017;
inline constexpr uint32_t kInternetCannotConnect = 12029;
inline constexpr uint32_t kInternetConnectionAborted = 12030;
inline constexpr uint32_t kInternetConnectionReset = 12031;
inline constexpr uint32_t kInternetCertDateInvalid = 12037;
inline constexpr uint32_t kInternetCertNameInvalid = 12038;
inline constexpr uint32_t kInternetHttpsToHttpRedirect = 12040;
inline constexpr uint32_t kInternetClientCertNeeded = 12044;
inline constexpr uint32_t kInternetInvalidCa = 12045;
inline constexpr uint32_t kInternetCertRevocationFailed = 12057;
inline constexpr uint32_t kHttpHeaderNotFound = 12150;
inline constexpr uint32_t kHttpInvalidServerResponse = 12152;
inline constexpr uint32_t kHttpRedirectFailed = 12156;
inline constexpr uint32_t kInternetSecurityChannelError = 12157;
inline constexpr uint32_t kInternetInvalidCert = 12169;
inline constexpr uint32_t kInternetCertRevoked = 12170;
inline constexpr uint32_t kInternetDecodingFailed = 12175;

// The system error number for a C library errno value (file operations).
uint32_t systemErrorFromErrno(int err);

}  // namespace vt::platform
