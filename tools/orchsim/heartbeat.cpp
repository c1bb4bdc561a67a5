// The heartbeat and what ends a session: the heartbeat with its server
// actions, the route callbacks of action 2, the disconnect notification and
// the sign-out. Tests script the replies through the admin endpoint: a
// queue of replies per session token or per customer, taken one per
// request; an empty queue answers with no actions.
#include <deque>
#include <map>
#include <mutex>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

constexpr const char* kHeartbeatPath = "/api/mobile/v2/heartbeat";
constexpr const char* kRoutePrefix = "/api/mobile/v2/heartbeat/routes/";
constexpr const char* kDisconnectPath = "/api/mobile/v2/disconnect";
constexpr const char* kSignOutPath = "/api/mobile/v2/signout";

// One queued reply as the admin endpoint scripted it. scriptedReply decides which of three shapes
// it takes.
struct ScriptedReply {
    int status = 200;
    Json actions = Json::array();
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body; // replaces the whole reply
};

// fetched counts requests that carry a query string, and acknowledged counts those without one.
// Both show in the admin listing.
struct RouteCallback {
    std::vector<std::string> addresses;
    int fetched = 0;
    int acknowledged = 0;
};

// Scripts are keyed by endpoint ("heartbeat", "disconnect") and then by
// "token:<token>" or "customer:<numeric id>".
std::mutex g_mutex;
// Each inner deque is first-in first-out: addScripts appends and takeScript pops the front.
// g_mutex guards this map and g_callbacks.
std::map<std::string, std::map<std::string, std::deque<ScriptedReply>>> g_scripts;
// Keyed by random id. Entries stay until resetHeartbeat, so a callback address can be used again.
std::map<std::string, RouteCallback> g_callbacks;

// The token's queue is tried before the customer's, and an empty token queue falls through.
// Example: token T holds one reply and customer 5 holds two. Requests 1 to 3 get T's reply and
// then both of customer 5's, and request 4 gets nullopt, so no actions.
std::optional<ScriptedReply> takeScript(const std::string& endpoint, const std::string& token, int64_t customerId)
{
    std::lock_guard lock(g_mutex);
    // operator[] creates an empty map for the endpoint on first use. Only the inner queues are
    // searched.
    auto& queues = g_scripts[endpoint];
    for (const std::string& key : {"token:" + token, "customer:" + std::to_string(customerId)}) {
        auto found = queues.find(key);
        if (found != queues.end() && !found->second.empty()) {
            ScriptedReply reply = std::move(found->second.front());
            found->second.pop_front();
            return reply;
        }
    }
    return std::nullopt;
}

// The action list as the client receives it: an action 2 with "routes"
// gets a fresh callback address that hands those routes out.
Json publishActions(const Json& actions, const std::string& baseUrl)
{
    Json list = Json::array();
    for (const Json& action : actions) {
        Json element = Json::object();
        for (const auto& item : action.items()) {
            // The client never sees routes; it gets callbackUrl in their place.
            if (item.key() != "routes")
                element[item.key()] = item.value();
        }
        if (action.contains("routes")) {
            // Each published action registers its own callback, so two actions with routes get two
            // separate addresses and counters.
            const std::string id = randomHex(8);
            RouteCallback callback;
            for (const Json& address : action["routes"])
                callback.addresses.push_back(address.get<std::string>());
            {
                std::lock_guard lock(g_mutex);
                g_callbacks[id] = callback;
            }
            // The address carries a query, which routeCallback counts as a fetch of the routes.
            // The same address without its query counts as an acknowledgement.
            element["callbackUrl"] = baseUrl + kRoutePrefix + id + "?type=windows";
        }
        list.push_back(element);
    }
    return list;
}

// A scripted body is sent verbatim with the scripted status. A non-200 status without a body
// becomes the common error reply. Otherwise the reply is okBody with actionDataList, which is
// empty when no script is queued.
Reply scriptedReply(const Call& call, const std::optional<ScriptedReply>& script)
{
    Reply reply;
    if (script && script->body) {
        reply.status = script->status;
        reply.body = *script->body;
    } else if (script && script->status != 200) {
        // The status also serves as the result code, so status 401 gives code 401 (kTokenInvalid).
        reply = errorReply(call, script->status, script->status);
    } else {
        Json body = okBody();
        body["actionDataList"] = publishActions(script ? script->actions : Json::array(), call.baseUrl);
        reply = Reply::json(body);
    }
    // Scripted headers replace the reply's header list, whichever shape the reply took.
    if (script)
        reply.headers = script->headers;
    return reply;
}

// The headers every request of a signed-in client carries.
std::optional<Reply> checkClientHeaders(const Call& call)
{
    if (call.header("type") != "windows")
        return badRequest(call, "the type: header must be windows");
    if (call.header("sn").empty() || call.header("customerId").empty())
        return badRequest(call, "the sn: and customerId: headers are required");
    return std::nullopt;
}

// Checks run in order: client headers, body form, token, then the customerId header against the
// token's customer. A script is taken only after all of them pass, so a refused request never uses
// one up.
Reply heartbeat(Simulator& sim, const Call& call)
{
    if (auto bad = checkClientHeaders(call))
        return *bad;
    if (!call.body().empty()) {
        const auto body = jsonBody(call);
        // An empty body is allowed. A body that is present must be exactly {"intranetMode":true},
        // so {"intranetMode":false} or an object with a second key is refused.
        if (!body || body->size() != 1 || body->value("intranetMode", false) != true)
            return badRequest(call, "the body is empty or {\"intranetMode\":true}");
    }
    Reply refusal;
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    const CustomerSpec* customer = call.scenario->customerByKey(call.header("customerId"));
    if (!customer || customer->id != holder->customerId)
        return errorReply(call, 403, kCustomerUnknown);
    // Scripts keyed by token match the raw X-DV-AUTH-HEADER value, so the admin request must give
    // the token exactly as the client sends it.
    return scriptedReply(call, takeScript("heartbeat", call.header("X-DV-AUTH-HEADER"), holder->customerId));
}

// Needs a valid token but not the client headers. A callback is never used up, so it can be
// fetched or acknowledged any number of times.
Reply routeCallback(Simulator& sim, const Call& call)
{
    Reply refusal;
    if (!sim.tokenHolder(call, refusal))
        return refusal;
    const std::string id = call.path.substr(std::string(kRoutePrefix).size());
    // The lock stays held while the counters change and the addresses are copied into the reply.
    std::lock_guard lock(g_mutex);
    const auto found = g_callbacks.find(id);
    if (found == g_callbacks.end())
        return errorReply(call, 404, kBadRequest, {{"detail", "no such route callback"}});
    Json body = okBody();
    if (call.request.params.empty()) {
        ++found->second.acknowledged; // the address without its query acknowledges
        return Reply::json(body);
    }
    ++found->second.fetched;
    body["data"] = found->second.addresses;
    return Reply::json(body);
}

Reply disconnect(Simulator& sim, const Call& call)
{
    if (auto bad = checkClientHeaders(call))
        return *bad;
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const auto logType = body->find("mobileActionLogType");
    // Requires an integer from 1 to 4, so 2.0 or "2" is refused.
    if (logType == body->end() || !logType->is_number_integer() || *logType < 1 || *logType > 4)
        return badRequest(call, "mobileActionLogType must be 1 to 4");
    if (body->value("supportAction", false) != true)
        return badRequest(call, "supportAction must be true");
    // The body's sn must be a JSON text equal to the header. A number such as 123 never equals the
    // header text.
    if (!body->contains("sn") || (*body)["sn"] != call.header("sn"))
        return badRequest(call, "the body's sn differs from the sn: header");
    Reply refusal;
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    // Unlike heartbeat, the customer is found through requestCustomer with the body passed in, and
    // it must be the token's customer.
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer || customer->id != holder->customerId)
        return errorReply(call, 403, kCustomerUnknown);
    return scriptedReply(call, takeScript("disconnect", call.header("X-DV-AUTH-HEADER"), holder->customerId));
}

// The session is over: its token is revoked.
Reply signOut(Simulator& sim, const Call& call)
{
    if (auto bad = checkClientHeaders(call))
        return *bad;
    const auto body = jsonBody(call);
    // The default iterator is never compared, because the condition below tests !body first.
    const auto logType = body ? body->find("mobileActionLogType") : Json::const_iterator();
    if (!body || logType == body->end() || !logType->is_number_integer() || (*logType != 1 && *logType != 2))
        return badRequest(call, "mobileActionLogType must be 1 or 2");
    Reply refusal;
    if (!sim.tokenHolder(call, refusal))
        return refusal;
    // Revokes the token the client presented. Sign-out has no scripts, so the reply is always the
    // plain okBody.
    sim.sessions.revoke(call.header("X-DV-AUTH-HEADER"), -1);
    return Reply::json(okBody());
}

// {"endpoint":"heartbeat"|"disconnect", "token":T | "customerId":N | "customer":KEY,
//  "replies":[{"status":200, "actions":[{...}], "headers":{"name":"value"}, "body":"..."}]}
std::string addScripts(const Call& call, const Json& request)
{
    if (!request.is_object())
        return "expected an object";
    const std::string endpoint = request.value("endpoint", "heartbeat");
    if (endpoint != "heartbeat" && endpoint != "disconnect")
        return "endpoint: expected heartbeat or disconnect";
    std::string key;
    if (request.contains("token") && request["token"].is_string()) {
        key = "token:" + request["token"].get<std::string>();
    } else if (request.contains("customerId") && request["customerId"].is_number_integer()) {
        key = "customer:" + std::to_string(request["customerId"].get<int64_t>());
    } else if (request.contains("customer") && request["customer"].is_string()) {
        // A customer key is resolved here, so the script is stored under the numeric id that
        // takeScript looks for.
        const CustomerSpec* customer = call.scenario->customerByKey(request["customer"].get<std::string>());
        if (!customer)
            return "customer: unknown";
        key = "customer:" + std::to_string(customer->id);
    } else {
        return "expected token, customerId or customer";
    }
    if (!request.contains("replies") || !request["replies"].is_array())
        return "replies: expected an array";
    std::vector<ScriptedReply> replies;
    for (const Json& item : request["replies"]) {
        if (!item.is_object())
            return "replies: expected objects";
        ScriptedReply reply;
        reply.status = item.value("status", 200);
        if (item.contains("actions")) {
            if (!item["actions"].is_array())
                return "actions: expected an array";
            for (const Json& action : item["actions"]) {
                if (!action.is_object())
                    return "actions: expected objects";
                // The client cuts the list at every "}": elements stay flat.
                for (const auto& field : action.items())
                    if (field.value().is_object() || (field.key() != "routes" && field.value().is_array()))
                        return "actions." + field.key() + ": nested values are not allowed";
                // routes is the only field allowed to be an array, and only of texts, because
                // publishActions reads each entry with get<std::string>.
                if (action.contains("routes") && !action["routes"].is_array())
                    return "actions.routes: expected an array of texts";
                if (action.contains("routes"))
                    for (const Json& address : action["routes"])
                        if (!address.is_string())
                            return "actions.routes: expected an array of texts";
            }
            // Actions are stored with routes intact. publishActions strips them and registers
            // callbacks only when the reply is sent.
            reply.actions = item["actions"];
        }
        if (item.contains("headers")) {
            if (!item["headers"].is_object())
                return "headers: expected an object";
            for (const auto& header : item["headers"].items()) {
                if (!header.value().is_string())
                    return "headers." + header.key() + ": expected a text";
                reply.headers.emplace_back(header.key(), header.value().get<std::string>());
            }
        }
        if (item.contains("body")) {
            if (!item["body"].is_string())
                return "body: expected a text";
            reply.body = item["body"].get<std::string>();
        }
        replies.push_back(std::move(reply));
    }
    std::lock_guard lock(g_mutex);
    // New replies go after any already queued for the same endpoint and key.
    auto& queue = g_scripts[endpoint][key];
    for (auto& reply : replies)
        queue.push_back(std::move(reply));
    return {};
}

// A queue still appears after it is emptied, with size 0, because takeScript pops without erasing.
Json describe()
{
    std::lock_guard lock(g_mutex);
    Json pending = Json::object();
    for (const auto& [endpoint, queues] : g_scripts)
        for (const auto& [key, queue] : queues)
            pending[endpoint][key] = queue.size();
    Json callbacks = Json::array();
    for (const auto& [id, callback] : g_callbacks)
        callbacks.push_back({{"id", id},
                             {"addresses", callback.addresses},
                             {"fetched", callback.fetched},
                             {"acknowledged", callback.acknowledged}});
    return {{"ok", true}, {"pending", pending}, {"callbacks", callbacks}};
}

} // namespace

// Drops queued replies and callbacks, so callback addresses already handed out then answer 404.
void resetHeartbeat()
{
    std::lock_guard lock(g_mutex);
    g_scripts.clear();
    g_callbacks.clear();
}

void addHeartbeat(Simulator& sim)
{
    sim.router.add("POST", kHeartbeatPath, [&sim](const Call& call) { return heartbeat(sim, call); });
    // A prefix route: the callback id is whatever follows the prefix.
    sim.router.addPrefix("POST", kRoutePrefix, [&sim](const Call& call) { return routeCallback(sim, call); });
    sim.router.add("POST", kDisconnectPath, [&sim](const Call& call) { return disconnect(sim, call); });
    sim.router.add("POST", kSignOutPath, [&sim](const Call& call) { return signOut(sim, call); });

    sim.adminRouter.add("POST", "/__admin/heartbeat/replies", [](const Call& call) {
        // With exceptions disabled, bad JSON yields a discarded value instead of throwing.
        const Json request = Json::parse(call.body(), nullptr, false);
        const std::string error = request.is_discarded() ? "the body is not JSON" : addScripts(call, request);
        if (!error.empty())
            return Reply::json(Json{{"ok", false}, {"error", error}}, 400);
        return Reply::json(Json{{"ok", true}});
    });
    sim.adminRouter.add("POST", "/__admin/heartbeat/clear", [](const Call&) {
        resetHeartbeat();
        return Reply::json(Json{{"ok", true}});
    });
    sim.adminRouter.add("GET", "/__admin/heartbeat", [](const Call&) { return Reply::json(describe()); });
}

} // namespace vt::orchsim
