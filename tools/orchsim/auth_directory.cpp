// The auth directory: which orchestrator serves a customer, and the version
// of the privacy policy users must have accepted. orchsim is its own
// orchestrator, so the address it hands out is its own unless the scenario
// names another.
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

void addAuthDirectory(Simulator& sim)
{
    // Form body "customerId=...&sn=...&model=windows", the ID as the user typed it.
    sim.router.add("POST", "/api/mobile/v1/orchinfo", [](const Call& call) {
        const auto form = formBody(call.body());
        const auto typed = form.find("customerId");
        if (typed == form.end() || typed->second.empty())
            return badRequest(call, "customerId is missing");
        const CustomerSpec* customer = call.scenario->customerByKey(typed->second);
        if (!customer)
            return errorReply(call, 404, kCustomerUnknown);
        Json reply = okBody();
        reply["customerId"] = customer->id;
        reply["orchDomain"] = customer->orchDomain.empty() ? call.baseUrl : customer->orchDomain;
        return Reply::json(reply);
    });

    sim.router.add("GET", "/static/version/privacyversion.json", [](const Call& call) {
        if (call.scenario->privacyVersion.empty())
            return errorReply(call, 404, kBadRequest, {{"detail", "no privacy policy version is published"}});
        return Reply::json(Json{{"sdwan_privacy_version", call.scenario->privacyVersion}});
    });
}

} // namespace vt::orchsim
