// Masking of secrets in request and reply bodies before they are logged.
// No shared state: any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace vt {

// `body` with the string value of every secret member (passwords in clear
// or encrypted, the session and intermediate tokens, verification and
// one-time codes, sign-on authorization codes and PKCE verifiers,
// authenticator keys, the credential header) replaced by
// "***". A member is `"name"` then a colon and an opening quote, with JSON
// blanks (space, tab, line feed, return) allowed around the colon; a
// backslash in the value escapes the next byte, and an unclosed value is
// masked to the end of the body. Anything else, values that are not
// strings included, is copied.
std::string MaskSecrets(std::string_view body);

// `text` (a sign-on redirect address, or a command line holding one) with
// the value of every address parameter replaced by "***", whatever its
// name: the code's name is the server's choice ("code", DingTalk's
// "authCode", a configured response key). Only "state" and the error
// parameters ("error", "error_description", "error_uri") stay readable. A
// parameter follows "?", "&" or "#" and its value ends at "&", "#", a blank
// or a quote.
std::string MaskRedirectParameters(std::string_view text);

}  // namespace vt
