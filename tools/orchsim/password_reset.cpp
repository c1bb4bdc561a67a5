// The reset of a forgotten password: the CAPTCHA picture and its check, the
// reset channels of an account, the verification code and its delivery
// status, and the reset itself. What the customer's "passwordReset" says
// decides the answers; the CAPTCHA texts and the codes sent can be read at
// "/__admin/password-reset". The new password is what later logins must use.
#include "tools/orchsim/captcha_png.h"
#include "tools/orchsim/password_state.h"
#include "tools/orchsim/password_support.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"
#include "tools/orchsim/sms_login.h"

namespace vt::orchsim {

namespace {

constexpr const char* kCaptchaPath = "/api/mobile/graphCaptcha";
constexpr const char* kCaptchaCheckPath = "/api/mobile/graphCaptcha/valid";
constexpr const char* kModePath = "/api/mobile/v2/forgotpassword/mode";
constexpr const char* kSendPath = "/api/mobile/v2/verification/send";
constexpr const char* kStatusPath = "/api/mobile/smsStatus";
constexpr const char* kResetPath = "/api/mobile/v2/forgotpassword";
// This header carries the CAPTCHA token. It is set on the picture reply and read by the check and
// by the mode request.
constexpr const char* kTokenHeader = "X-DV-FORGOTPASSWORD-TOKEN";

// A refusal the client shows: it reads the text of replies with "i18nKey".
Reply refuse(const Call& call, int status, int code, const char* key)
{
    return errorReply(call, status, code, {{"i18nKey", key}});
}

// The request's customer and account (plain `plainName` or "encryptAccountName").
struct Target {
    const CustomerSpec* customer = nullptr;
    const AccountSpec* account = nullptr;
    // Holds a copy of the request body, so a handler can read further fields after findTarget
    // returns.
    Json body;
};

// Fills target and returns nullopt when the body, the customer and the account are all found;
// otherwise it returns the refusal to send. The name may come plain under `plainName` or encrypted
// through readSecret. A name with no account gives 403 with "user.not.found".
std::optional<Reply> findTarget(const Simulator& sim, const Call& call, const char* plainName, Target& target)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    target.body = *body;
    target.customer = requestCustomer(call, &target.body);
    if (!target.customer)
        return errorReply(call, 403, kCustomerUnknown);
    std::string user;
    if (const SecretRead read = readSecret(sim, call, target.body, plainName, "encryptAccountName", user);
        read != SecretRead::Ok)
        return secretRefusal(call, read, "account name");
    const auto found = target.customer->accounts.find(user);
    if (found == target.customer->accounts.end())
        return refuse(call, 403, kBadCredentials, "user.not.found");
    target.account = &found->second;
    return std::nullopt;
}

Reply captchaImage(const Call& call)
{
    // The customer is found without the body here, and a body that is not JSON is tolerated. Its
    // "token", if present, only goes to issueCaptcha as the earlier token.
    const CustomerSpec* customer = requestCustomer(call, nullptr);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    const auto body = jsonBody(call);
    const std::string previous = body ? textOf(*body, "token") : std::string();
    const std::string& text = customer->passwordReset.captchaText;
    const std::string token = issueCaptcha(customer->id, text, previous);
    // Without a text the customer asks for no picture: a token, no image.
    Reply reply = text.empty() ? Reply::json(okBody()) : Reply::bytes(makeCaptchaPng(text), "image/png");
    reply.headers.emplace_back(kTokenHeader, token);
    return reply;
}

Reply captchaCheck(const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    // A token that checkCaptcha does not know falls out of the switch and is answered as if no
    // CAPTCHA had been solved.
    switch (checkCaptcha(customer->id, call.header(kTokenHeader), textOf(*body, "graphCaptcha"))) {
    case CaptchaCheck::Passed:
        return Reply::json(okBody());
    case CaptchaCheck::Wrong:
        return refuse(call, 403, kCaptchaWrong, "captcha.wrong");
    case CaptchaCheck::Unknown:
        break;
    }
    return refuse(call, 403, kCaptchaRequired, "captcha.required");
}

Reply mode(const Simulator& sim, const Call& call)
{
    Target target;
    if (auto refusal = findTarget(sim, call, "username", target))
        return *refusal;
    const CustomerSpec& customer = *target.customer;
    // Answers 404 when the customer has forgotten-password reset turned off.
    if (!customer.enableForgetPassword)
        return errorReply(call, 404, kNotFound);
    const PasswordResetSpec& spec = customer.passwordReset;
    // Only customers whose scenario has a captchaText are asked for a solved CAPTCHA.
    if (!spec.captchaText.empty() && !captchaPassed(customer.id, call.header(kTokenHeader)))
        return refuse(call, 403, kCaptchaRequired, "captcha.required");

    Json reply = okBody();
    reply["resetPwdMethod"] = spec.resetPwdMethod;
    // The phone is shown only when the scenario's phone flag is true; otherwise it is empty and no
    // phone token is issued.
    const std::string phone = spec.phone ? target.account->phoneNumber : std::string();
    reply["phone"] = phone;
    reply["mailbox"] = spec.mailbox;
    // With resetPwdMethod -1 no hand-over tokens are issued. Otherwise each channel that has a
    // phone or mailbox gets a token tied to customer, account and channel, and a channel without
    // one gets "".
    if (spec.resetPwdMethod != -1) {
        reply["phoneMiddleToken"] = phone.empty() ? "" : issueResetToken(customer.id, target.account->name, "phone");
        reply["emailMiddleToken"] =
            spec.mailbox.empty() ? "" : issueResetToken(customer.id, target.account->name, "mailbox");
    }
    return Reply::json(reply);
}

Reply sendCode(const Simulator& sim, const Call& call)
{
    // The same address sends the code of a login's SMS step (sms_login.cpp).
    if (!call.header("middleToken").empty())
        return sendLoginSms(sim, call);
    Target target;
    if (auto refusal = findTarget(sim, call, "accountName", target))
        return *refusal;
    // The channel must match the one the hand-over token was issued for, so a phone token cannot
    // send a mailbox code.
    const std::string channel = textOf(target.body, "sendType");
    if (channel != "phone" && channel != "mailbox")
        return badRequest(call, "sendType must be phone or mailbox");
    if (!resetTokenMatches(target.customer->id, target.account->name, channel,
                           textOf(target.body, "forgetPasswordMiddleToken")))
        return refuse(call, 403, kResetExpired, "password.reset.expired");
    const PasswordResetSpec& spec = target.customer->passwordReset;
    // A scenario verificationCode fixes the code; without one, six random digits are used.
    const std::string code = spec.verificationCode.empty() ? randomDigits(6) : spec.verificationCode;
    Json reply = okBody();
    // The returned id is the one the status endpoint looks up, and the scenario's poll count and
    // status code are recorded with it.
    reply["id"] = recordCode(target.customer->id, target.account->name, channel, code, spec.pendingStatusPolls,
                             spec.statusCode);
    return Reply::json(reply);
}

Reply codeStatusReply(const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const auto status = codeStatus(textOf(*body, "id"));
    if (!status)
        return refuse(call, 404, kNotFound, "verification.unknown");
    // Status 427 is reported as "Sending" and any other status as "OK".
    return Reply::json(Json{{"code", *status}, {"message", *status == 427 ? "Sending" : "OK"}});
}

Reply reset(const Simulator& sim, const Call& call)
{
    Target target;
    if (auto refusal = findTarget(sim, call, "username", target))
        return *refusal;
    const std::string channel = textOf(target.body, "verifiCodeType");
    // The token is checked before the password is read, so an expired reset is reported first.
    if (!resetTokenMatches(target.customer->id, target.account->name, channel, textOf(target.body, "middleToken")))
        return refuse(call, 403, kResetExpired, "password.reset.expired");
    std::string password;
    if (const SecretRead read = readSecret(sim, call, target.body, "password", "encryptPassword", password);
        read != SecretRead::Ok)
        return secretRefusal(call, read, "password");
    if (password.empty())
        return badRequest(call, "the new password is empty");
    // Rules are checked before the code, so a refused password leaves consumeCode uncalled.
    if (const auto broken = ruleViolation(*target.customer, password))
        return errorReply(call, 400, kPasswordRuleBroken, {{"i18nKey", *broken}});
    if (!consumeCode(target.customer->id, target.account->name, channel, textOf(target.body, "verification")))
        return refuse(call, 403, kCodeWrong, "verification.wrong");
    setPassword(target.customer->id, target.account->name, password);
    Json reply = okBody();
    reply["success"] = true;
    return Reply::json(reply);
}

// Reads an optional whole number, where absent or null gives fallback. The range is checked on the
// 64-bit value before narrowing to int, e.g. resetPwdMethod 4 throws "…resetPwdMethod: expected a
// whole number from -1 to 3". The message is `where` followed directly by the key.
int resetWhole(const Json& source, const char* key, int fallback, int low, int high, const std::string& where)
{
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return fallback;
    if (!found->is_number_integer() || found->get<int64_t>() < low || found->get<int64_t>() > high)
        throw ScenarioError(where + key + ": expected a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
    return found->get<int>();
}

// Absent or null gives fallback, and any value that is not a string throws.
std::string resetText(const Json& source, const char* key, std::string fallback, const std::string& where)
{
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return fallback;
    if (!found->is_string())
        throw ScenarioError(where + key + ": expected a text");
    return found->get<std::string>();
}

} // namespace

PasswordResetSpec parsePasswordReset(const Json& source, const std::string& where)
{
    if (!source.is_object())
        throw ScenarioError(where + ": expected an object");
    // Any field outside this list is refused, so a misspelt key makes the scenario fail rather
    // than being ignored.
    static const char* const allowed[] = {"resetPwdMethod", "phone",              "mailbox",   "captchaText",
                                          "verificationCode", "pendingStatusPolls", "statusCode"};
    for (const auto& item : source.items()) {
        bool known = false;
        for (const char* name : allowed)
            known = known || item.key() == name;
        if (!known)
            throw ScenarioError(where + item.key() + ": unknown field");
    }
    PasswordResetSpec spec;
    spec.resetPwdMethod = resetWhole(source, "resetPwdMethod", 0, -1, 3, where);
    // phone keeps the PasswordResetSpec default unless true or false is given.
    if (const auto phone = source.find("phone"); phone != source.end() && !phone->is_null()) {
        if (!phone->is_boolean())
            throw ScenarioError(where + "phone: expected true or false");
        spec.phone = phone->get<bool>();
    }
    spec.mailbox = resetText(source, "mailbox", "", where);
    // The fallback is the spec's own default text, so an absent captchaText keeps that default,
    // and the drawability check below applies to it too.
    spec.captchaText = resetText(source, "captchaText", spec.captchaText, where);
    if (!drawableCaptcha(spec.captchaText))
        throw ScenarioError(where + "captchaText: only the characters " + kCaptchaAlphabet);
    spec.verificationCode = resetText(source, "verificationCode", "", where);
    // Both pendingStatusPolls and statusCode default to 0.
    spec.pendingStatusPolls = resetWhole(source, "pendingStatusPolls", 0, 0, 1000, where);
    spec.statusCode = resetWhole(source, "statusCode", 0, 0, 100000, where);
    return spec;
}

void addPasswordReset(Simulator& sim)
{
    // Registers six client routes plus one admin route that reads describePasswordState.
    sim.router.add("POST", kCaptchaPath, [](const Call& call) { return captchaImage(call); });
    sim.router.add("POST", kCaptchaCheckPath, [](const Call& call) { return captchaCheck(call); });
    sim.router.add("POST", kModePath, [&sim](const Call& call) { return mode(sim, call); });
    sim.router.add("POST", kSendPath, [&sim](const Call& call) { return sendCode(sim, call); });
    sim.router.add("POST", kStatusPath, [](const Call& call) { return codeStatusReply(call); });
    sim.router.add("POST", kResetPath, [&sim](const Call& call) { return reset(sim, call); });
    sim.adminRouter.add("GET", "/__admin/password-reset",
                        [](const Call&) { return Reply::json(describePasswordState()); });
}

} // namespace vt::orchsim
