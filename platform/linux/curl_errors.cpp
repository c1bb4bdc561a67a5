#include "platform/linux/curl_errors.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "platform/error_codes.h"

namespace vt::platform {

namespace {

// A certificate that failed verification, told apart by OpenSSL's reason.
// curl checks the host name itself once the chain was accepted and reports
// a mismatch as "unspecified" (or the chain's "ok").
uint32_t certificateError(long verifyResult)
{
    switch (verifyResult) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return kInternetCertNameInvalid;  // 12038
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return kInternetCertDateInvalid;  // 12037
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_CA:
        return kInternetInvalidCa;  // 12045
    case X509_V_ERR_CERT_REVOKED:
        return kInternetCertRevoked;  // 12170
    default:
        return kInternetInvalidCert;  // 12169: signature, purpose, key usage...
    }
}

// A socket failure while sending or reading: a reset by the peer is told
// apart from any other loss of the connection.
uint32_t connectionError(long osErrno)
{
    return osErrno == ECONNRESET ? kInternetConnectionReset : kInternetConnectionAborted;
}

}  // namespace

// The table. Every CURLcode the transport can meet has its row; anything
// else is an internal error (12004).
uint32_t internetErrorFromCurl(const CurlFailure& failure)
{
    switch (static_cast<CURLcode>(failure.code)) {
    case CURLE_OK:
        return 0;

    // Addressing.
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (failure.refusedRedirect)
            return kInternetHttpsToHttpRedirect;  // 12040
        // After the request went out it means a reply that is not HTTP/1.x.
        return failure.requestSent ? kHttpInvalidServerResponse : kInternetUnrecognizedScheme;  // 12152 / 12006
    case CURLE_URL_MALFORMAT:
        return kInternetInvalidUrl;  // 12005
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return kInternetNameNotResolved;  // 12007

    // Connection.
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:  // the proxy refused the tunnel
        return kInternetCannotConnect;  // 12029
    case CURLE_OPERATION_TIMEDOUT:
        return kInternetTimeout;  // 12002
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return connectionError(failure.osErrno);  // 12031 on a reset, else 12030
    case CURLE_PARTIAL_FILE:  // the connection ended inside the announced body
    case CURLE_SEND_FAIL_REWIND:
        return kInternetConnectionAborted;  // 12030

    // Replies that are not HTTP, or not acceptable.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:  // the server closed without a reply
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_FILESIZE_EXCEEDED:  // announced body above the reply bound
        return kHttpInvalidServerResponse;  // 12152
    case CURLE_BAD_CONTENT_ENCODING:
        return kInternetDecodingFailed;  // 12175
    case CURLE_TOO_MANY_REDIRECTS:
        return kHttpRedirectFailed;  // 12156

    // TLS.
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateError(failure.verifyResult);  // 12037 / 12038 / 12045 / 12169 / 12170
    case CURLE_SSL_ISSUER_ERROR:
        return kInternetInvalidCa;  // 12045
    case CURLE_SSL_INVALIDCERTSTATUS:
        return kInternetCertRevocationFailed;  // 12057
    case CURLE_SSL_CERTPROBLEM:
        return kInternetClientCertNeeded;  // 12044
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return kInternetSecurityChannelError;  // 12157

    // Local failures.
    case CURLE_ABORTED_BY_CALLBACK:
        return kInternetOperationCancelled;  // 12017
    case CURLE_READ_ERROR:
        return kErrorReadFault;  // 30
    case CURLE_WRITE_ERROR:
        return kErrorWriteFault;  // 29
    case CURLE_OUT_OF_MEMORY:
        return kErrorNotEnoughMemory;  // 8

    default:
        return kInternetInternalError;  // 12004
    }
}

}  // namespace vt::platform
