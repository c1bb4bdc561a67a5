// Masking of secrets in request and reply bodies before they are logged.
// No shared state: any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace vt {

// `body` with the string value of every secret member (passwords in clear
// or encrypted, the session and intermediate tokens, verification and
// one-time codes, authenticator keys, the credential header) replaced by
// "***". A member is `"name"` then a colon and an opening quote, with JSON
// blanks (space, tab, line feed, return) allowed around the colon; a
// backslash in the value escapes the next byte, and an unclosed value is
// masked to the end of the body. Anything else, values that are not
// strings included, is copied.
std::string MaskSecrets(std::string_view body);

}  // namespace vt
