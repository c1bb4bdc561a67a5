// Maintenance notices. The scenario's "notice" object of a customer is the
// reply (its fields are passed on as they stand, so a test can leave out
// "type", "template" or "state"), with two conveniences: "startsInMinutes"
// and "endsInMinutes" become "startTime" and "endTime" relative to orchsim's
// clock, and "currentTime" is orchsim's clock unless the notice sets it.
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

Json noticeReply(const Json& notice, int64_t nowMs)
{
    Json reply = okBody();
    for (const auto& item : notice.items()) {
        if (item.key() == "startsInMinutes" || item.key() == "endsInMinutes") {
            const int64_t minutes = item.value().is_number() ? item.value().get<int64_t>() : 0;
            reply[item.key() == "startsInMinutes" ? "startTime" : "endTime"] = nowMs + minutes * 60000;
        } else {
            reply[item.key()] = item.value();
        }
    }
    if (!reply.contains("currentTime"))
        reply["currentTime"] = nowMs;
    return reply;
}

} // namespace

void addNotices(Simulator& sim)
{
    // Body {"customerId":N,"model":"windows","sn":"..."}.
    sim.router.add("POST", "/api/mobile/v2/upgradeNotice", [](const Call& call) {
        const auto body = jsonBody(call);
        if (!body)
            return badRequest(call, "the body is not a JSON object");
        const CustomerSpec* customer = requestCustomer(call, &*body);
        if (!customer)
            return errorReply(call, 403, kCustomerUnknown);
        if (customer->notice.is_null()) {
            Json reply = okBody();
            reply["id"] = "";
            return Reply::json(reply);
        }
        return Reply::json(noticeReply(customer->notice, Simulator::nowMs()));
    });
}

} // namespace vt::orchsim
