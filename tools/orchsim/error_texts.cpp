// The error-text resource: the orchestrator names its current version and
// download address, and serves the resource itself as a JSON array of
// {"error_Code", "en", "cn", "clientVersionLow"}.
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

void addErrorTexts(Simulator& sim)
{
    sim.router.add("POST", "/s/mobile/error/resource/url", [](const Call& call) {
        if (!requestCustomer(call, nullptr))
            return errorReply(call, 403, kCustomerUnknown);
        Json reply = okBody();
        reply["errorResourceVersion"] = call.scenario->errorResourceVersion;
        reply["errorResourceDownloadUrl"] = errorResourceUrl(call);
        return Reply::json(reply);
    });

    sim.router.add("GET", "/static/error/resource/*", [](const Call& call) {
        if (call.path != "/static/error/resource/" + call.scenario->errorResourceVersion + ".json")
            return errorReply(call, 404, kBadRequest, {{"detail", "no such error-text resource version"}});
        Json texts = Json::array();
        for (const auto& text : call.scenario->errorTexts)
            texts.push_back(Json{{"error_Code", text.code},
                                 {"en", text.en},
                                 {"cn", text.cn},
                                 {"clientVersionLow", text.clientVersionLow}});
        return Reply::json(texts);
    });
}

} // namespace vt::orchsim
