// The authentication configuration of a customer: whether password login is
// allowed, the forgotten-password link, the customer logo, and one flat
// object per outer sign-in method in "authConfigs" (the client cuts that
// array at every "}", so the objects hold no nested values).
#include "tools/orchsim/dingtalk.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

Json outerEntry(const OuterAuthSpec& spec, const std::string& baseUrl)
{
    Json entry = Json::object();
    // A DingTalk organisation without an address of its own signs in at
    // orchsim's stand-in for DingTalk's page.
    const std::string dingTalkUrl =
        spec.authType == "ding-ding" && spec.configUrl.empty() ? dingTalkAuthorizeUrl(baseUrl, spec) : spec.configUrl;
    const std::pair<const char*, const std::string*> fields[] = {
        {"authenticationProtocol", &spec.authenticationProtocol},
        {"authType", &spec.authType},
        {"identityProvider", &spec.identityProvider},
        {"configUrl", &dingTalkUrl},
        {"organizationName", &spec.organizationName},
        {"organizationId", &spec.organizationId},
    };
    for (const auto& [name, value] : fields)
        if (!value->empty())
            entry[name] = *value;
    return entry;
}

} // namespace

void addAuthConfig(Simulator& sim)
{
    // Body {"customerId":N,"supportMailboxFind":true,"supportDingDing":true}.
    sim.router.add("POST", "/api/mobile/auth/config", [](const Call& call) {
        const auto body = jsonBody(call);
        if (!body)
            return badRequest(call, "the body is not a JSON object");
        const CustomerSpec* customer = requestCustomer(call, &*body);
        if (!customer)
            return errorReply(call, 403, kCustomerUnknown);
        Json configs = Json::array();
        if (customer->sso)
            configs.push_back(outerEntry(*customer->sso, call.baseUrl));
        for (const auto& organisation : customer->dingTalk)
            configs.push_back(outerEntry(organisation, call.baseUrl));
        Json reply = okBody();
        reply["enableForgetPassword"] = customer->enableForgetPassword;
        reply["supportedOrdinaryAuthentication"] = customer->ordinaryLogin;
        reply["supportCusResource"] = !customer->logoPicture.empty() || !customer->logoText.empty();
        reply["authConfigs"] = configs;
        return Reply::json(reply);
    });
}

} // namespace vt::orchsim
