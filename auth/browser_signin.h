// Browser single sign-on (OAuth 2.0 authorization code, optionally with
// PKCE): the sign-on parameters of the identity provider from the
// orchestrator, the authorization address opened in the user's browser, the
// wait for the redirect to "com.pexlin://redirect" (core/redirect_mailbox.h),
// the exchange of its code for a session token, and the token re-login of a
// user who signed in this way before.
//
// The state value (32 characters) and the code verifier are drawn afresh
// for every attempt from the OS random source ("0".."9" and "A".."Z"). The
// state is always sent (as "state" where the configuration does not place
// it) and the redirect must carry exactly one "state" parameter equal to it.
//
// Runs on the login worker; blocks on the network and on the redirect until
// it arrives, StopBrowserSignOn is called or the wait's time limit passes.
#pragma once

#include <cstdint>
#include <string>

#include "auth/login_state.h"

namespace vt {

class CHttpClient;

// Login result codes of the browser sign-on (message 1026).
inline constexpr uint32_t kSsoIllegalPkce = 24561;
inline constexpr uint32_t kSsoBrowserFailed = 24564;
inline constexpr uint32_t kSsoWaitFailed = 24566;
inline constexpr uint32_t kSsoEmptyCode = 24567;
inline constexpr uint32_t kSsoAuthFailed = 24568;
inline constexpr uint32_t kSsoNotConfigured = 24569;
inline constexpr uint32_t kSsoBrowserOpened = 24571;
inline constexpr uint32_t kSsoStateMismatch = 24574;
inline constexpr uint32_t kSsoRedirectArrived = 24575;

inline constexpr const char* kSsoRedirectUri = "com.pexlin://redirect";
// How long an attempt waits for its redirect (platform clock); then it ends
// with kSsoWaitFailed and a text that says so.
inline constexpr uint32_t kSsoWaitLimitMs = 10 * 60 * 1000;
inline constexpr int32_t kMaxCodeVerifierLength = 128;

// Numbered log texts.
inline constexpr uint32_t kStrSsoWaitFailed = 1270;  // %u error
inline constexpr uint32_t kStrSsoNoCode = 1272;

// One {"key","value"} query parameter of the sign-on parameters.
struct QueryParam {
    std::string key;
    std::string value;
};

// The authorization request address (empty when authorizationCodeUrl is).
// `reqQuery` is the text of the "reqQuery" array; `state` the state value.
std::string BuildAuthorizationUrl(const std::string& authorizationCodeUrl, bool pkce,
                                  const QueryParam& codeChallengeParam, const std::string& state,
                                  const std::string& reqQuery, const QueryParam& clientIdParam,
                                  const QueryParam& redirectUriParam, const QueryParam& stateParam,
                                  const QueryParam& scopeParam, const std::string& challenge);

// The value of the first parameter named exactly `key` in the redirect's
// query (after "?", up to "#"), "%20" and "%27" decoded. Empty when there
// is none.
std::string RedirectParameter(const std::string& redirect, const std::string& key);
// How many parameters named exactly `key` the query holds; the first one's
// value (decoded as above) in `first`.
size_t RedirectParameterCount(const std::string& redirect, const std::string& key, std::string* first = nullptr);

// The sign-on attempt. The outcome is reported as for a password login
// (HandleLoginReply) or with the codes above.
void LoginWithBrowser(const std::string& ssoConfigUrl, const std::string& identityProvider,
                      const std::string& serial, LoginContext& context);

// The login window's stop (any thread): ends the wait for the redirect
// without a result. Each LoginWithBrowser starts with it cleared.
void StopBrowserSignOn();

// Shared with the DingTalk sign-in (auth/dingtalk_signin.h), which waits
// for its redirect the same way:
// - the token re-login applies: a saved token and "ThirdUser", the
//   credentials not edited, the last login an outer one, no customer just
//   confirmed;
// - the re-login itself (its reply goes to HandleLoginReply);
// - the stop cleared at the start of an attempt;
// - the browser opened at `address` and the wait for the redirect mailbox
//   or the stop, the window told 24571 before and 24575 after: the
//   redirect, or empty when the attempt ended there (the browser did not
//   open, the window stopped it ("Login thread exit"), the wait failed or
//   the redirect was empty, each reported with its code);
// - the end of an attempt with a code ("<signIn> ended with ..." at ERROR,
//   the code posted to the window) and a step told to the window without
//   a text (posted, or sent when `sendIt`).
bool OuterTokenLoginApplies(const LoginContext& context);
void OuterTokenLogin(const std::string& serial, LoginContext& context, CHttpClient& client);
void ClearBrowserSignOnStop();
std::string AwaitBrowserRedirect(LoginContext& context, const std::string& address, const char* signIn);
void EndOuterSignIn(LoginContext& context, const char* signIn, uint32_t code, std::string message,
                    int64_t lParam = 0);
void TellOuterSignInStep(LoginContext& context, uint32_t code, bool sendIt);

// The process's state value and the code verifier last made (empty before
// the first attempt). For tests, which check what went on the wire.
std::string SsoStateValue();
std::string SsoCodeVerifier();

}  // namespace vt
