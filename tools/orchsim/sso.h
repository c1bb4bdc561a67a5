// Browser sign-on: the identity provider's authorization codes, which the
// login exchange (login.cpp) checks.
#pragma once

#include <optional>

#include "tools/orchsim/replies.h"
#include "tools/orchsim/sessions.h"

namespace vt::orchsim {

// A login body with "authorizationCode": the code must have been issued by
// the authorization endpoint for this customer, identity provider and
// redirect address, and not used before (a code is used up by its first
// exchange, whatever the outcome); with a PKCE challenge, "codeVerifier"
// must match it (S256: unpadded Base64url of its SHA-256; plain: itself).
// A DingTalk body ("authType":"ding-ding") is checked by dingtalk.h instead.
// The signed-in identity, or nullopt with `refusal` set.
std::optional<Identity> exchangeAuthorizationCode(const Call& call, const Json& body, const CustomerSpec& customer,
                                                  Reply& refusal);

} // namespace vt::orchsim
