// The organisation's password rules: "/api/mobile/v2/Cryptographic/rule"
// answers the customer's "passwordRules", or 404 when it has none. The
// rules' expressions are also what the change and reset endpoints check.
#include <algorithm>
#include <regex>

#include "tools/orchsim/login_credentials.h"
#include "tools/orchsim/password_support.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

constexpr const char* kRulesPath = "/api/mobile/v2/Cryptographic/rule";

// Answers 404 when the customer has no passwordRules. Otherwise it lists each rule, in scenario
// order, as {pwdRegularStr, clientName} under firstPwdRule.
Reply rules(const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    if (!customer->passwordRules)
        return errorReply(call, 404, kNotFound);
    Json reply = okBody();
    reply["confirmPwdSame"] = customer->passwordRules->confirmPwdSame;
    Json list = Json::array();
    for (const PasswordRuleSpec& rule : customer->passwordRules->rules)
        list.push_back({{"pwdRegularStr", rule.expression}, {"clientName", rule.description}});
    reply["firstPwdRule"] = list;
    return Reply::json(reply);
}

// A missing, non-string or empty field throws, so every rule has both an expression and a text.
std::string ruleText(const Json& object, const char* key, const std::string& where)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty())
        throw ScenarioError(where + key + ": expected a non-empty text");
    return found->get<std::string>();
}

} // namespace

// Only confirmPwdSame and rules are allowed. Both are optional and a null counts as absent, so an
// empty object gives no rules.
PasswordRulesSpec parsePasswordRules(const Json& source, const std::string& where)
{
    if (!source.is_object())
        throw ScenarioError(where + ": expected an object");
    for (const auto& item : source.items())
        if (item.key() != "confirmPwdSame" && item.key() != "rules")
            throw ScenarioError(where + item.key() + ": unknown field");
    PasswordRulesSpec spec;
    if (const auto text = source.find("confirmPwdSame"); text != source.end() && !text->is_null()) {
        if (!text->is_string())
            throw ScenarioError(where + "confirmPwdSame: expected a text");
        spec.confirmPwdSame = text->get<std::string>();
    }
    if (const auto list = source.find("rules"); list != source.end() && !list->is_null()) {
        if (!list->is_array())
            throw ScenarioError(where + "rules: expected an array");
        for (size_t i = 0; i < list->size(); ++i) {
            const Json& item = (*list)[i];
            // Error paths name the item, e.g. a missing text in the third rule gives where +
            // "rules.2.clientName: expected a non-empty text".
            const std::string at = where + "rules." + std::to_string(i) + ".";
            if (!item.is_object())
                throw ScenarioError(at + ": expected an object");
            // An expression that does not compile is kept: the client must cope with it.
            spec.rules.push_back({ruleText(item, "pwdRegularStr", at), ruleText(item, "clientName", at)});
        }
    }
    return spec;
}

// Returns the description of a broken rule, or nullopt when every rule passes or there are none.
// Every rule is tried and the last failing one wins. For example, with rules "[a-z]+" and ".{8,}"
// and password "abc", the first matches and the second does not, so the second's text is returned.
std::optional<std::string> ruleViolation(const CustomerSpec& customer, const std::string& password)
{
    if (!customer.passwordRules)
        return std::nullopt;
    std::optional<std::string> broken;
    for (const PasswordRuleSpec& rule : customer.passwordRules->rules) {
        bool ok = false;
        try {
            // regex_match requires the whole password to match, not just a part, and the
            // expression is compiled anew on each call.
            ok = std::regex_match(password, std::regex(rule.expression, std::regex::ECMAScript));
        } catch (const std::regex_error&) {
            ok = true; // an expression orchsim cannot compile does not stop a password
        }
        if (!ok)
            broken = rule.description;
    }
    return broken;
}

// The plain field wins when present, even if an encrypted one is also sent.
SecretRead readSecret(const Simulator& sim, const Call& call, const Json& body, const char* plainName,
                      const char* encryptedName, std::string& value)
{
    if (body.contains(plainName)) {
        value = textOf(body, plainName);
        return SecretRead::Ok;
    }
    if (!body.contains(encryptedName))
        return SecretRead::Missing;
    const auto type = body.find("rsaType");
    // An encrypted value needs an integer rsaType that the scenario lists in rsaTypes; otherwise
    // the result is Unreadable.
    if (type == body.end() || !type->is_number_integer())
        return SecretRead::Unreadable;
    const ScenarioData& scenario = *call.scenario;
    const int rsaType = type->get<int>();
    if (std::find(scenario.rsaTypes.begin(), scenario.rsaTypes.end(), rsaType) == scenario.rsaTypes.end())
        return SecretRead::Unreadable;
    std::string secret;
    // The skew is widened to 64 bits before being scaled to milliseconds, so a large scenario
    // value cannot overflow int.
    const OpenResult opened = sim.key.open(textOf(body, encryptedName), static_cast<RsaType>(rsaType),
                                           Simulator::nowMs(),
                                           static_cast<int64_t>(scenario.credentialMaxSkewSeconds) * 1000, secret);
    if (opened == OpenResult::Stale)
        return SecretRead::Stale;
    if (opened != OpenResult::Ok)
        return SecretRead::Unreadable;
    // The opened text has its JSON escapes undone before it is used.
    value = undoJsonEscapes(secret);
    return SecretRead::Ok;
}

// Missing becomes a bad request naming the field. Stale and any other problem become 403 with the
// field in "detail". Callers pass only values other than Ok.
Reply secretRefusal(const Call& call, SecretRead problem, const char* name)
{
    if (problem == SecretRead::Missing)
        return badRequest(call, std::string(name) + " is missing");
    return errorReply(call, 403, problem == SecretRead::Stale ? kStaleCredential : kCredentialUnreadable,
                      {{"detail", name}});
}

void addPasswordRules(Simulator& sim)
{
    sim.router.add("POST", kRulesPath, [](const Call& call) { return rules(call); });
}

} // namespace vt::orchsim
