// The password change of a signed-in user: "/api/mobile/v2/resetpassword"
// with the session token. The old password must be the current one and the
// new one must keep the customer's rules (406 with the broken rule's text in
// "i18nKey"); the new password is what later logins must use, and the
// account is no longer asked to change it.
#include "tools/orchsim/password_state.h"
#include "tools/orchsim/password_support.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

constexpr const char* kChangePath = "/api/mobile/v2/resetpassword";

Reply change(Simulator& sim, const Call& call)
{
    Reply refusal;
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = call.scenario->customerById(holder->customerId);
    if (!customer)
        return errorReply(call, 401, kTokenInvalid);
    const auto account = customer->accounts.find(holder->user);
    if (account == customer->accounts.end())
        return errorReply(call, 401, kTokenInvalid);

    std::string oldPassword;
    std::string newPassword;
    if (const SecretRead read = readSecret(sim, call, *body, "oldPassword", "oldEncryptPassword", oldPassword);
        read != SecretRead::Ok)
        return secretRefusal(call, read, "old password");
    if (const SecretRead read = readSecret(sim, call, *body, "newPassword", "newEncryptPassword", newPassword);
        read != SecretRead::Ok)
        return secretRefusal(call, read, "new password");

    if (oldPassword != currentPassword(customer->id, account->second))
        return errorReply(call, 403, kOldPasswordWrong, {{"i18nKey", "user.password.old.wrong"}});
    if (newPassword.empty())
        return badRequest(call, "the new password is empty");
    if (const auto broken = ruleViolation(*customer, newPassword))
        return errorReply(call, 400, kPasswordRuleBroken, {{"i18nKey", *broken}});
    setPassword(customer->id, account->second.name, newPassword);
    return Reply::json(okBody());
}

} // namespace

void addPasswordChange(Simulator& sim)
{
    sim.router.add("POST", kChangePath, [&sim](const Call& call) { return change(sim, call); });
}

} // namespace vt::orchsim
