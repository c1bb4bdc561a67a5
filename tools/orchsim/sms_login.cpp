// The SMS step of a login. The code is six random digits for every send
// (never a value a test could guess); tests read it at
// "/__admin/password-reset" (channel "sms-login"), as a person reads the
// text message.
#include "tools/orchsim/sms_login.h"

#include <map>
#include <mutex>
#include <tuple>

#include "tools/orchsim/password_state.h"
#include "tools/orchsim/password_support.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

// When the last code of an account was sent (milliseconds since 1970).
std::mutex g_smsSentMutex;
// Keyed by (customer id, account name). Each send overwrites the earlier time, so the lifetime
// checked in checkSmsCode counts from the account's latest send.
std::map<std::pair<int64_t, std::string>, int64_t> g_smsSentAt;

// A refusal whose extra fields are "i18nKey" and "detail", built through errorReply with the given
// status and code.
Reply smsRefuse(const Call& call, int status, int code, const char* key, const std::string& detail)
{
    return errorReply(call, status, code, {{"i18nKey", key}, {"detail", detail}});
}

// An optional whole number: absent or null gives `fallback`, and anything else must be an integer
// from `low` to `high` inclusive. The range is tested on the 64-bit value before the narrowing
// get<int>, so a huge number is refused rather than wrapped. Errors read as where + key, e.g.
// "…statusCode: expected a whole number from 0 to 100000".
int smsWhole(const Json& source, const char* key, int fallback, int low, int high, const std::string& where)
{
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return fallback;
    if (!found->is_number_integer() || found->get<int64_t>() < low || found->get<int64_t>() > high)
        throw ScenarioError(where + key + ": expected a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
    return found->get<int>();
}

} // namespace

// Checks run in order (JSON body, customer, account name in plain or encrypted form, middle token,
// phone number), and only after all pass is a code recorded and the send time stamped. Any refusal
// records nothing and leaves an earlier code and its time as they were.
Reply sendLoginSms(const Simulator& sim, const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    std::string user;
    if (const SecretRead read = readSecret(sim, call, *body, "accountName", "encryptAccountName", user);
        read != SecretRead::Ok)
        return secretRefusal(call, read, "account name");
    // The token must be an "sms" middle token held by this very customer and account name; a token
    // for another account or another step gets the same 403.
    const auto holder = sim.sessions.findMiddleToken("sms", call.header("middleToken"));
    if (!holder || holder->customerId != customer->id || holder->user != user)
        return smsRefuse(call, 403, kSecondFactorUnknown, "verification.token.unknown",
                      "the middleToken was not issued to this account for an SMS step");
    const auto account = customer->accounts.find(user);
    // An unknown account and a wrong phone number get the same refusal; the phone number must
    // equal the stored one exactly as text.
    if (account == customer->accounts.end() || textOf(*body, "phoneNumber") != account->second.phoneNumber)
        return smsRefuse(call, 403, kSecondFactorUnknown, "verification.phone.unknown",
                      "the phone number is not the account's");
    const SmsLoginSpec& spec = customer->sms;
    // The id recordCode returns is what the reply carries in "id"; the spec's pending polls and
    // status code go with the code for its delivery status.
    const std::string id =
        recordCode(customer->id, user, kSmsLoginChannel, randomDigits(6), spec.pendingStatusPolls, spec.statusCode);
    {
        std::lock_guard lock(g_smsSentMutex);
        // Stamped after recordCode, under this file's own mutex.
        g_smsSentAt[{customer->id, user}] = Simulator::nowMs();
    }
    Json reply = okBody();
    if (!spec.omitId)
        reply["id"] = id;
    return Reply::json(reply);
}

std::optional<Reply> checkSmsCode(const Call& call, const CustomerSpec& customer, const Identity& who,
                                  const std::string& code)
{
    // Stays zero when the account has no send on record; any code that still passes consumeCode
    // then counts as expired, since the calendar time minus zero exceeds every allowed lifetime.
    int64_t sentAt = 0;
    {
        std::lock_guard lock(g_smsSentMutex);
        const auto found = g_smsSentAt.find({who.customerId, who.user});
        if (found != g_smsSentAt.end())
            sentAt = found->second;
    }
    // Checked first: an expired code is used up all the same.
    const bool known = !code.empty() && consumeCode(who.customerId, who.user, kSmsLoginChannel, code);
    if (!known)
        return smsRefuse(call, 403, kCodeWrong, "verification.wrong", "the code is not the last one sent, or was used");
    // Example: a lifetime of 300 gives 300000 ms, and a check exactly 300000 ms after the send is
    // already expired because the test is >=. A lifetime of 0 expires every code at once.
    if (Simulator::nowMs() - sentAt >= int64_t(customer.sms.codeLifetimeSeconds) * 1000)
        return smsRefuse(call, 403, kCodeWrong, "verification.expired", "the code has expired");
    return std::nullopt;
}

// Any field other than the four known ones fails the scenario load. A field left out keeps
// SmsLoginSpec's default, and both counters default to 0 here.
SmsLoginSpec parseSmsLogin(const Json& source, const std::string& where)
{
    if (!source.is_object())
        throw ScenarioError(where + ": expected an object");
    for (const auto& item : source.items())
        if (item.key() != "pendingStatusPolls" && item.key() != "statusCode" && item.key() != "codeLifetimeSeconds" &&
            item.key() != "omitId")
            throw ScenarioError(where + item.key() + ": unknown field");
    SmsLoginSpec spec;
    spec.pendingStatusPolls = smsWhole(source, "pendingStatusPolls", 0, 0, 100000, where);
    spec.statusCode = smsWhole(source, "statusCode", 0, 0, 100000, where);
    spec.codeLifetimeSeconds = smsWhole(source, "codeLifetimeSeconds", spec.codeLifetimeSeconds, 0, 86400, where);
    // Null counts as absent; any present value other than true or false is refused.
    if (const auto omit = source.find("omitId"); omit != source.end() && !omit->is_null()) {
        if (!omit->is_boolean())
            throw ScenarioError(where + "omitId: expected true or false");
        spec.omitId = omit->get<bool>();
    }
    return spec;
}

} // namespace vt::orchsim
