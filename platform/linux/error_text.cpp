/*
 * Turns the client's numeric error codes into readable text. systemErrorText maps a code back to
 * an errno and asks the C library for its message, in a Chinese locale or in the C locale. Failing
 * that, it maps the code to a libcurl failure and uses libcurl's message. remoteAccessErrorText
 * holds fixed English text for tunnel error codes. Both return nullopt for a code they do not
 * know, so the caller can fall back to other text.
 */
#include "platform/error_text.h"

#include <curl/curl.h>
#include <locale.h>
#include <string.h>

#include <cerrno>

#include "platform/error_codes.h"

namespace vt::platform {

namespace {

// The errno value behind each system error number that systemErrorFromErrno
// produces (the first errno of its group).
int errnoOf(uint32_t code)
{
    // Several codes share one errno: read, write and general failure all give EIO, so they get the
    // same text. 0 means no errno, which sends systemErrorText on to the libcurl mapping.
    switch (code) {
    case kErrorFileNotFound:
        return ENOENT;
    case kErrorPathNotFound:
        return ENOTDIR;
    case kErrorTooManyOpenFiles:
        return EMFILE;
    case kErrorAccessDenied:
        return EACCES;
    case kErrorNotEnoughMemory:
        return ENOMEM;
    case kErrorWriteProtect:
        return EROFS;
    case kErrorReadFault:
    case kErrorWriteFault:
    case kErrorGenFailure:
        return EIO;
    case kErrorInvalidParameter:
        return EINVAL;
    case kErrorDiskFull:
        return ENOSPC;
    case kErrorFileTooLarge:
        return EFBIG;
    default:
        return 0;
    }
}

// The libcurl failure behind each transport number that internetErrorFromCurl
// produces.
CURLcode curlCodeOf(uint32_t code)
{
    // Several transport codes share one libcurl failure, and so share its text; CURLE_OK stands
    // for no match, since no failure maps to it.
    switch (code) {
    case kInternetTimeout:
        return CURLE_OPERATION_TIMEDOUT;
    case kInternetInternalError:
        return CURLE_FAILED_INIT;
    case kInternetInvalidUrl:
        return CURLE_URL_MALFORMAT;
    case kInternetUnrecognizedScheme:
    case kInternetHttpsToHttpRedirect:
        return CURLE_UNSUPPORTED_PROTOCOL;
    case kInternetNameNotResolved:
        return CURLE_COULDNT_RESOLVE_HOST;
    case kInternetOperationCancelled:
        return CURLE_ABORTED_BY_CALLBACK;
    case kInternetCannotConnect:
        return CURLE_COULDNT_CONNECT;
    case kInternetConnectionAborted:
    case kInternetConnectionReset:
        return CURLE_RECV_ERROR;
    case kInternetCertDateInvalid:
    case kInternetCertNameInvalid:
    case kInternetInvalidCert:
    case kInternetCertRevoked:
        return CURLE_PEER_FAILED_VERIFICATION;
    case kInternetClientCertNeeded:
        return CURLE_SSL_CERTPROBLEM;
    case kInternetInvalidCa:
        return CURLE_SSL_ISSUER_ERROR;
    case kInternetCertRevocationFailed:
        return CURLE_SSL_INVALIDCERTSTATUS;
    case kHttpInvalidServerResponse:
        return CURLE_WEIRD_SERVER_REPLY;
    case kHttpRedirectFailed:
        return CURLE_TOO_MANY_REDIRECTS;
    case kInternetSecurityChannelError:
        return CURLE_SSL_CONNECT_ERROR;
    case kInternetDecodingFailed:
        return CURLE_BAD_CONTENT_ENCODING;
    default:
        return CURLE_OK;
    }
}

std::string strerrorIn(int err, bool chinese)
{
    // newlocale returns null when zh_CN.UTF-8 is not installed; the C locale is then used, which
    // gives the untranslated text.
    locale_t locale = chinese ? newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", static_cast<locale_t>(nullptr)) : nullptr;
    if (!locale)
        locale = newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(nullptr));
    // strerror_l takes its locale as an argument and leaves the thread's locale alone; the text is
    // copied into a string before freelocale, which can invalidate it.
    std::string text = locale ? strerror_l(err, locale) : "";
    if (locale)
        freelocale(locale);
    return text;
}

}  // namespace

std::optional<std::string> systemErrorText(uint32_t code, bool chinese)
{
    // Empty text, when not even the C locale could be made, falls through to the libcurl mapping
    // instead of being returned.
    if (const int err = errnoOf(code)) {
        std::string text = strerrorIn(err, chinese);
        if (!text.empty())
            return text;
    }
    if (const CURLcode curl = curlCodeOf(code); curl != CURLE_OK)
        return std::string(curl_easy_strerror(curl));
    return std::nullopt;
}

std::optional<std::string> remoteAccessErrorText(uint32_t code)
{
    // Any code not listed gives nullopt.
    switch (code) {
    case 602:
        return "The ports the tunnel needs (UDP 500, 4500 or 1701) are held by another program, or another "
               "user's tunnel is up.";
    case 623:
        return "The tunnel's connection entry was not found.";
    case 631:
        return "The connection was hung up while it was being made.";
    case 678:
        return "The gateway did not answer.";
    case 691:
        return "The server refused the user name or password (PPP authentication).";
    case 711:
        return "The tunnel helper (veltrane-tunneld) is not running.";
    case 720:
        return "This system cannot carry PPP over L2TP (kernel support, xl2tpd or pppd is missing).";
    case 741:
        return "This system cannot carry IPsec (kernel ESP support or strongSwan is missing).";
    case 789:
        return "The IPsec negotiation with the gateway failed (the pre-shared key or the proposals).";
    case 868:
        return "The gateway's name did not resolve.";
    default:
        return std::nullopt;
    }
}

}  // namespace vt::platform
