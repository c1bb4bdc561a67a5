// The admin endpoint under "/__admin/": tests and the demo change the
// scenario, inject faults, read the journal and revoke tokens while orchsim
// runs. It is served on the same loopback-only listener as the rest and is
// neither journaled nor subject to faults.
#include "tools/orchsim/otp.h"
#include "tools/orchsim/password_state.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

Reply adminError(const std::string& why, int status = 400)
{
    return Reply::json(Json{{"ok", false}, {"error", why}}, status);
}

Reply adminOk(Json extra = Json::object())
{
    Json reply{{"ok", true}};
    for (const auto& item : extra.items())
        reply[item.key()] = item.value();
    return Reply::json(reply);
}

// The body as JSON of any kind; nullopt when it is not JSON.
std::optional<Json> anyJson(const Call& call)
{
    Json body = Json::parse(call.body(), nullptr, false);
    if (body.is_discarded())
        return std::nullopt;
    return body;
}

uint64_t afterParameter(const Call& call)
{
    const std::string after = call.request.get_param_value("after");
    return after.empty() || after.find_first_not_of("0123456789") != std::string::npos || after.size() > 18
               ? 0
               : std::stoull(after);
}

} // namespace

void addAdmin(Simulator& sim)
{
    Router& admin = sim.adminRouter;

    admin.add("GET", "/__admin/scenario", [](const Call& call) { return Reply::json(call.scenario->source); });

    const auto change = [&sim](const Call& call, bool patch) {
        const auto body = anyJson(call);
        if (!body)
            return adminError("the body is not JSON");
        try {
            const auto next = patch ? sim.scenario.patch(*body) : sim.scenario.replace(*body);
            // Faults added through /__admin/fault survive a patch that does not name "faults".
            if (!patch || (body->is_object() && body->contains("faults")))
                sim.adopt(next);
        } catch (const ScenarioError& bad) {
            return adminError(bad.what());
        }
        return adminOk();
    };
    admin.add("POST", "/__admin/scenario", [change](const Call& call) { return change(call, false); });
    admin.add("PATCH", "/__admin/scenario", [change](const Call& call) { return change(call, true); });
    admin.add("POST", "/__admin/scenario/patch", [change](const Call& call) { return change(call, true); });

    // Back to the scenario orchsim started with; journal, faults and sessions emptied.
    admin.add("POST", "/__admin/reset", [&sim](const Call&) {
        sim.adopt(sim.scenario.restoreInitial());
        sim.endDelays();
        sim.journal.clear();
        sim.sessions.clear();
        resetHeartbeat();
        resetPasswordState();
        resetOtpState();
        return adminOk();
    });

    // One fault object, or an array of them, added after the existing ones.
    admin.add("POST", "/__admin/fault", [&sim](const Call& call) {
        const auto body = anyJson(call);
        if (!body || !(body->is_object() || body->is_array()))
            return adminError("expected a fault object or an array of them");
        std::vector<FaultSpec> added;
        try {
            if (body->is_array()) {
                for (const auto& item : *body)
                    added.push_back(parseFault(item));
            } else {
                added.push_back(parseFault(*body));
            }
        } catch (const ScenarioError& bad) {
            return adminError(bad.what());
        }
        for (const auto& fault : added)
            sim.faults.add(fault);
        return adminOk();
    });
    // Requests held by a delay go on at once.
    admin.add("POST", "/__admin/fault/clear", [&sim](const Call&) {
        sim.faults.clear();
        sim.endDelays();
        return adminOk();
    });
    admin.add("GET", "/__admin/faults", [&sim](const Call&) { return Reply::json(sim.faults.describe()); });

    admin.add("GET", "/__admin/journal",
              [&sim](const Call& call) { return Reply::json(sim.journal.list(afterParameter(call))); });
    admin.add("POST", "/__admin/journal/clear", [&sim](const Call&) {
        sim.journal.clear();
        return adminOk();
    });

    admin.add("GET", "/__admin/sessions", [&sim](const Call&) { return Reply::json(sim.sessions.describe()); });
    // {"token":"..."} or {} for every token; "invalidReasonCode" is what
    // later requests with a revoked token are told.
    admin.add("POST", "/__admin/tokens/revoke", [&sim](const Call& call) {
        const auto body = anyJson(call);
        if (!body || !body->is_object())
            return adminError("expected an object");
        const auto reason = body->find("invalidReasonCode");
        if (reason != body->end() && !reason->is_number_integer())
            return adminError("invalidReasonCode: expected a whole number");
        const int count = sim.sessions.revoke(textOf(*body, "token"), reason != body->end() ? reason->get<int>() : -1);
        return adminOk({{"revoked", count}});
    });
}

} // namespace vt::orchsim
