// The table from libcurl's failures to the WinINet numbers, for the rows a
// loopback test cannot provoke (name resolution, connect time-out, proxy).
#include "platform/linux/curl_errors.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "platform/error_codes.h"

using namespace vt::platform;

// Drives internetErrorFromCurl with hand-built CurlFailure values instead of real transfers, one
// row per kind of failure. Besides the CURLcode, the mapping reads the certificate verify result,
// the OS errno and two flags, so the same code can map to different numbers. A send or receive
// error counts as a reset on ECONNRESET, but as an abort on EPIPE or when there is no errno. A
// verification failure is sorted by its OpenSSL X509 result into date, name, CA, revocation or
// general certificate errors, and X509_V_OK, X509_V_ERR_UNSPECIFIED and a host name mismatch all
// count as a name failure.
TEST(CurlErrors, EveryFailureHasItsNumber)
{
    const struct {
        CURLcode code;
        long verifyResult;
        long osErrno;
        bool refusedRedirect;
        uint32_t expected;
        // Defaults to false so that most rows can leave it out. Only the last two
        // UNSUPPORTED_PROTOCOL rows set it. There, refusedRedirect decides between the
        // https-to-http refusal and an invalid server response.
        bool requestSent = false;
    } rows[] = {
        {CURLE_OK, 0, 0, false, 0},
        {CURLE_COULDNT_RESOLVE_HOST, 0, 0, false, kInternetNameNotResolved},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, 0, false, kInternetNameNotResolved},
        {CURLE_COULDNT_CONNECT, 0, ECONNREFUSED, false, kInternetCannotConnect},
        {CURLE_OPERATION_TIMEDOUT, 0, 0, false, kInternetTimeout},
        {CURLE_RECV_ERROR, 0, ECONNRESET, false, kInternetConnectionReset},
        {CURLE_SEND_ERROR, 0, ECONNRESET, false, kInternetConnectionReset},
        {CURLE_SEND_ERROR, 0, EPIPE, false, kInternetConnectionAborted},
        {CURLE_RECV_ERROR, 0, 0, false, kInternetConnectionAborted},
        {CURLE_PARTIAL_FILE, 0, 0, false, kInternetConnectionAborted},
        {CURLE_GOT_NOTHING, 0, 0, false, kHttpInvalidServerResponse},
        {CURLE_WEIRD_SERVER_REPLY, 0, 0, false, kHttpInvalidServerResponse},
        {CURLE_FILESIZE_EXCEEDED, 0, 0, false, kHttpInvalidServerResponse},
        {CURLE_TOO_MANY_REDIRECTS, 0, 0, false, kHttpRedirectFailed},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, false, kInternetUnrecognizedScheme},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, true, kInternetHttpsToHttpRedirect, true},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, false, kHttpInvalidServerResponse, true},
        {CURLE_URL_MALFORMAT, 0, 0, false, kInternetInvalidUrl},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, 0, false, kInternetCertDateInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, 0, false, kInternetCertDateInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, 0, false, kInternetCertNameInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNSPECIFIED, 0, false, kInternetCertNameInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, 0, false, kInternetCertNameInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0, false, kInternetInvalidCa},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0, false, kInternetInvalidCa},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, 0, false, kInternetCertRevoked},
        {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_SIGNATURE_FAILURE, 0, false, kInternetInvalidCert},
        {CURLE_SSL_CONNECT_ERROR, 0, 0, false, kInternetSecurityChannelError},
        {CURLE_SSL_CACERT_BADFILE, 0, 0, false, kInternetSecurityChannelError},
        {CURLE_ABORTED_BY_CALLBACK, 0, 0, false, kInternetOperationCancelled},
        {CURLE_FAILED_INIT, 0, 0, false, kInternetInternalError},
    };
    for (const auto& row : rows) {
        // Each failure is labelled with libcurl's own text for the code, since several rows share
        // a code.
        SCOPED_TRACE(curl_easy_strerror(row.code));
        // Every field is set from the row, so the result never depends on CurlFailure's defaults.
        CurlFailure failure;
        failure.code = row.code;
        failure.verifyResult = row.verifyResult;
        failure.osErrno = row.osErrno;
        failure.refusedRedirect = row.refusedRedirect;
        failure.requestSent = row.requestSent;
        EXPECT_EQ(internetErrorFromCurl(failure), row.expected);
    }
}
