// The connect request and the gateway status polls. A signed-in client asks
// for its connection profile; the customer's "connect" scenario decides the
// mode. For "VCPE" the reply names the gateway and a status address that
// answers "ready" after the scenario's number of polls; for "DCPE" the
// status address hands out the gateway address after that many polls.
#include <map>
#include <mutex>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/filters.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

// The same path is registered as a prefix route in addConnect and starts every checkStatusUrl;
// gatewayStatus takes the rest of the path as the search id.
constexpr const char* kConnectPath = "/api/mobile/v2/connect";
constexpr const char* kStatusPrefix = "/api/mobile/v2/gateway/status/";

// One gateway search, made by a connect reply and counted down by its polls.
struct GatewaySearch {
    // The token holder who made the search; DCPE polls must come from the same customer and user.
    Identity who;
    std::string mode;
    // Polls still answered as not ready; it is decremented under g_searchMutex, and the search
    // reads as ready once it reaches 0.
    int pollsLeft = 0;
    // A copy of the customer's ConnectSpec made at connect time, so a poll hands out the gateway
    // and secrets that held then, even after the scenario changes.
    ConnectSpec spec;
};

// Guards g_searches, which the connect and status handlers share and may reach at the same time.
std::mutex g_searchMutex;
std::map<std::string, GatewaySearch> g_searches;

std::string hostOf(const std::string& baseUrl)
{
    const size_t start = baseUrl.find("//");
    std::string host = baseUrl.substr(start == std::string::npos ? 0 : start + 2);
    if (!host.empty() && host.front() == '[')
        return host.substr(1, host.find(']') - 1);
    return host.substr(0, host.find(':'));
}

// What a client's body must hold; "" when it is fine.
std::string checkBody(const Json& body, const Call& call)
{
    const auto text = [&](const char* key) { return body.contains(key) && body[key].is_string(); };
    // The checks run in order and only the first failure is reported, as the text of a 400 reply.
    if (!text("internalIp") || !text("mobileVersion") || !text("sn"))
        return "internalIp, mobileVersion and sn must be texts";
    if (body.value("deviceModel", "") != "windows")
        return "deviceModel must be \"windows\"";
    // The body's sn must equal the sn: header exactly.
    if (body["sn"] != call.header("sn"))
        return "the body's sn differs from the sn: header";
    if (!body.contains("needIpsecKey") || body["needIpsecKey"] != true)
        return "needIpsecKey must be true";
    const std::string support = body.value("deviceSupportMode", "");
    if (support != "vpn" && support != "hybird")
        return "deviceSupportMode must be \"vpn\" or \"hybird\"";
    if (!body.contains("supportFeature") || !body["supportFeature"].is_object())
        return "supportFeature must be an object";
    const auto extra = body.find("connectExtraInfo");
    if (extra == body.end() || !extra->is_object() || !extra->contains("connectPopFailed") ||
        !(*extra)["connectPopFailed"].is_boolean())
        return "connectExtraInfo.connectPopFailed must be true or false";
    const auto logType = body.find("mobileActionLogType");
    if (logType == body.end() || !logType->is_number_integer() ||
        (*logType != 1 && *logType != 2 && *logType != 4))
        return "mobileActionLogType must be 1, 2 or 4";
    return {};
}

// The body is checked before the token, so a malformed body gets 400 even without a valid token.
// The customerId: header must name the same customer the token belongs to, or the reply is 403.
Reply connect(Simulator& sim, const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    if (call.header("type") != "windows")
        return badRequest(call, "the type: header must be windows");
    if (const std::string why = checkBody(*body, call); !why.empty())
        return badRequest(call, why);
    Reply refusal;
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    const CustomerSpec* customer = call.scenario->customerByKey(call.header("customerId"));
    if (!customer || customer->id != holder->customerId)
        return errorReply(call, 403, kCustomerUnknown);
    const ConnectSpec& spec = customer->connect;

    Json reply = okBody();
    reply["enableIcs"] = true;
    reply["heartbeatUrl"] = call.baseUrl + "/api/mobile/v2/heartbeat";
    reply["heartbeatInterval"] = 10;
    reply["mobileDetectMaxInvalidTime"] = 120000;
    // DETECT goes out as connectMode NATIVE with mobileDetect true; every other mode is sent as it
    // is.
    reply["connectMode"] = spec.mode == "DETECT" ? "NATIVE" : spec.mode;
    reply["mobileDetect"] = spec.mode == "DETECT";
    if (customer->filterList) {
        reply["mobileTrafficDownloadUrl"] = filterDownloadUrl(call.baseUrl, *customer);
        reply["siteTemplateId"] = customer->filterList->siteTemplateId;
        reply["mobileTrafficVersion"] = customer->filterList->version;
    }
    reply["popIpsEnable"] = false;
    reply["lanAssignIp"] = "10.200.0.2";
    reply["allowClientSpecifyMode"] = false;
    reply["cpeId"] = 501;
    reply["orchId"] = 7;
    reply["customerId"] = customer->id;
    reply["orchDomains"] = Json::array({hostOf(call.baseUrl)});
    reply["commuServerAddr"] = "198.51.100.20:4500";
    reply["candidateCommServers"] = Json::array({"198.51.100.21:4500"});
    // The process expression and Windows version list are added only when the token's user is one
    // of the customer's accounts.
    if (const auto account = customer->accounts.find(holder->user); account != customer->accounts.end()) {
        reply["windowsProcessNameExpression"] = account->second.processExpression;
        reply["windowsVersionList"] = account->second.windowsVersionList;
    }
    if (spec.mode == "VCPE" || spec.mode == "DCPE") {
        // Each VCPE or DCPE connect makes a fresh random id and a new search that starts at
        // readyAfterPolls.
        const std::string search = randomHex(16);
        {
            std::lock_guard lock(g_searchMutex);
            g_searches[search] = GatewaySearch{*holder, spec.mode, spec.readyAfterPolls, spec};
        }
        reply["checkStatusUrl"] = call.baseUrl + kStatusPrefix + search;
        reply["checkRepeatTimes"] = spec.checkRepeatTimes;
        reply["specialCaseCode"] = 0;
        if (spec.mode == "VCPE") {
            reply["vgwIp"] = spec.gateway;
            reply["publicIp"] = "203.0.113.5";
            const std::pair<const char*, const std::string*> secrets[] = {
                {"ipsecName", &spec.ipsecName}, {"ipsecPassword", &spec.ipsecPassword}, {"psk", &spec.psk}};
            for (const auto& [key, value] : secrets)
                if (!value->empty())
                    reply[key] = *value;
        }
    }
    // The scenario's fields go in last, so they can replace any key set above, checkStatusUrl
    // included; a null value removes the key instead.
    for (const auto& item : spec.fields.items()) {
        if (item.value().is_null())
            reply.erase(item.key());
        else
            reply[item.key()] = item.value();
    }
    return Reply::json(reply);
}

// For readyAfterPolls 2: the first poll finds 2 and leaves 1, the second leaves 0, both not ready;
// the third finds 0 and is ready. The search is not removed, so every later poll stays ready.
Reply gatewayStatus(Simulator& sim, const Call& call)
{
    const std::string id = call.path.substr(std::string(kStatusPrefix).size());
    GatewaySearch search;
    bool ready = false;
    {
        std::lock_guard lock(g_searchMutex);
        const auto found = g_searches.find(id);
        if (found == g_searches.end())
            return errorReply(call, 404, kBadRequest, {{"detail", "no such gateway search"}});
        ready = found->second.pollsLeft <= 0;
        if (!ready)
            --found->second.pollsLeft;
        // Copied out so the reply is built without holding the lock.
        search = found->second;
    }
    // A VCPE poll needs no token: the search id alone gets data true or false.
    if (search.mode == "VCPE") {
        Json reply = okBody();
        reply["data"] = ready;
        return Reply::json(reply);
    }
    // DCPE: the client's own headers, as for the connect request.
    Reply refusal;
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    // A DCPE poll must carry a token for the customer and user that made the search.
    if (holder->customerId != search.who.customerId || holder->user != search.who.user)
        return errorReply(call, 403, kCustomerUnknown);
    if (call.header("sn").empty() || call.header("customerId").empty())
        return badRequest(call, "the sn: and customerId: headers are required");
    Json reply = okBody();
    reply["statusCode"] = ready ? 0 : 1;
    // Before ready, popIp is empty and no secrets are sent; once ready, the gateway goes out along
    // with each secret that is not empty.
    reply["popIp"] = ready ? search.spec.gateway : "";
    const std::pair<const char*, const std::string*> secrets[] = {
        {"ipsecName", &search.spec.ipsecName}, {"ipsecPassword", &search.spec.ipsecPassword}, {"psk", &search.spec.psk}};
    for (const auto& [key, value] : secrets)
        if (ready && !value->empty())
            reply[key] = *value;
    return Reply::json(reply);
}

// A null value counts as absent and gives the fallback. The 0 to 1000000 range keeps the cast to
// int from overflowing.
int wholeNumber(const Json& source, const char* key, int fallback, const std::string& where)
{
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return fallback;
    if (!found->is_number_integer() || found->get<int64_t>() < 0 || found->get<int64_t>() > 1000000)
        throw ScenarioError(where + key + ": expected a whole number from 0 to 1000000");
    return static_cast<int>(found->get<int64_t>());
}

std::string text(const Json& source, const char* key, const std::string& fallback, const std::string& where)
{
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return fallback;
    if (!found->is_string())
        throw ScenarioError(where + key + ": expected a string");
    return found->get<std::string>();
}

} // namespace

// Any key outside the allowed names throws ScenarioError, with the key added to `where`. Missing
// mode and gateway keep ConnectSpec's own defaults. readyAfterPolls defaults to 0, which makes the
// first poll ready, and checkRepeatTimes defaults to 8.
ConnectSpec parseConnect(const Json& source, const std::string& where)
{
    if (!source.is_object())
        throw ScenarioError(where + ": expected an object");
    static const char* const allowed[] = {"mode",      "readyAfterPolls", "gateway", "checkRepeatTimes",
                                          "ipsecName", "ipsecPassword",   "psk",     "fields"};
    for (const auto& item : source.items()) {
        bool known = false;
        for (const char* name : allowed)
            known = known || item.key() == name;
        if (!known)
            throw ScenarioError(where + item.key() + ": unknown field");
    }
    ConnectSpec spec;
    spec.mode = text(source, "mode", spec.mode, where);
    if (spec.mode != "NATIVE" && spec.mode != "VCPE" && spec.mode != "DCPE" && spec.mode != "DETECT")
        throw ScenarioError(where + "mode: expected NATIVE, VCPE, DCPE or DETECT");
    spec.readyAfterPolls = wholeNumber(source, "readyAfterPolls", 0, where);
    spec.gateway = text(source, "gateway", spec.gateway, where);
    spec.checkRepeatTimes = wholeNumber(source, "checkRepeatTimes", 8, where);
    spec.ipsecName = text(source, "ipsecName", "", where);
    spec.ipsecPassword = text(source, "ipsecPassword", "", where);
    spec.psk = text(source, "psk", "", where);
    if (const auto fields = source.find("fields"); fields != source.end() && !fields->is_null()) {
        if (!fields->is_object())
            throw ScenarioError(where + "fields: expected an object");
        // Kept as raw JSON and merged into every connect reply for this customer.
        spec.fields = *fields;
    }
    return spec;
}

void addConnect(Simulator& sim)
{
    // Both handlers capture sim by reference, so sim must outlive the router.
    sim.router.add("POST", kConnectPath, [&sim](const Call& call) { return connect(sim, call); });
    sim.router.addPrefix("POST", kStatusPrefix,
                   [&sim](const Call& call) { return gatewayStatus(sim, call); });
}

} // namespace vt::orchsim
