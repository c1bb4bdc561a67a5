// DingTalk sign-in: a stand-in for DingTalk's authorization page of each
// organisation the scenario configures, and the exchange of its codes
// (login.cpp hands a login body with "authType":"ding-ding" here).
#pragma once

#include <optional>
#include <string>

#include "tools/orchsim/replies.h"
#include "tools/orchsim/sessions.h"

namespace vt::orchsim {

class Simulator;

// The authorization address orchsim gives an organisation whose scenario
// entry names no "configUrl": its own page, with the query a DingTalk
// application's address carries (the client appends "&state=...").
std::string dingTalkAuthorizeUrl(const std::string& baseUrl, const OuterAuthSpec& organisation);

// A login body with "authorizationCode" and "authType":"ding-ding": the code
// must have been issued by the page for this customer's organisation
// ("organizationId", "identityProvider") and redirect address, once. The
// signed-in identity, or nullopt with `refusal` set.
std::optional<Identity> exchangeDingTalkCode(const Call& call, const Json& body, const CustomerSpec& customer,
                                             Reply& refusal);

void addDingTalk(Simulator& sim);

} // namespace vt::orchsim
