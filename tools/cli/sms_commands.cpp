// veltrane-cli login's SMS step: when the server wants a code sent to the
// account's phone, the sign-in runs again in this process (the client
// library reports the step only as "not supported"), the code is sent, and
// it is asked for on the terminal (or read as the next line of standard
// input). An empty line sends a new code. On success the account is stored
// as the library stores it, so that `veltrane-cli connect` goes on with it.
#include <openssl/crypto.h>

#include <any>
#include <iostream>
#include <string>

#include "auth/login_sequence.h"
#include "auth/login_state.h"
#include "auth/sms_verification.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "tools/cli/commands.h"
#include "tools/cli/terminal_text.h"

namespace vt::cli {

namespace {

constexpr int kMaxSends = 3;

// What the login and the two workers report to a window, kept for the terminal.
class Capture final : public platform::MessageTarget {
public:
    void post(platform::Message message) override { keep(message); }
    void send(platform::Message message) override { keep(message); }

    bool smsStep = false;
    std::string phone;
    std::vector<std::pair<uint32_t, std::optional<std::string>>> results;  // 1035 or 1036

private:
    void keep(const platform::Message& message)
    {
        const auto* text = std::any_cast<std::string>(&message.payload);
        if (message.id == kSmsStepMsg) {
            smsStep = true;
            phone = text ? *text : std::string();
        } else if (message.id == kSmsStatusMsg || message.id == kSmsLoginResultMsg) {
            results.emplace_back(static_cast<uint32_t>(message.wparam),
                                 text ? std::optional<std::string>(*text) : std::nullopt);
        }
    }
};

void wipe(std::string& secret)
{
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Sends a code; true when the orchestrator took the request, else the
// reason in `problem`.
bool sendCode(const SmsVerification& input, const std::string& authUrl, std::string& problem)
{
    Capture status;
    RunSmsSend(input, authUrl, SmsSendBody(input), status);
    for (const auto& [code, text] : status.results) {
        if (code == kSmsSending)
            continue;
        if (code == 0) {
            std::cout << "The verification code was sent to " << terminalSafe(input.phoneNumber) << "\n";
            return true;
        }
        problem = SmsStatusText(code, text);
        std::cout << "The verification code: " << terminalSafe(problem) << "\n";
        return code == kSmsNotDelivered;  // it may still arrive
    }
    // Taken, but the orchestrator named no delivery to follow.
    std::cout << "A verification code was requested for " << terminalSafe(input.phoneNumber) << "\n";
    return true;
}

}  // namespace

std::optional<uint32_t> smsSignIn(const std::string& customer, const std::string& user, const std::string& password,
                                  std::string& errorText)
{
    ClientLog::open("veltrane-cli");
    Capture step;
    LoginContext context;
    context.windowless = true;
    context.notifyWindow = &step;
    context.customerIdText = customer;
    context.userName = user;
    context.password = password;
    if (settings().readBinaryText("CustomerIdStr") == customer) {
        context.customerId = settings().readProtectedString("CustomerId");
        context.authUrl = settings().readProtectedString("AuthUrl");
    }
    if (loginState().deviceId.get().empty())
        loginState().deviceId.set(HostFacts::GetDeviceId());
    RunLoginSequence(context);
    wipe(context.password);
    if (!step.smsStep)
        return std::nullopt;  // another step the terminal cannot take

    SmsVerification input;
    input.phoneNumber = step.phone;
    input.userName = user;
    input.customerId = context.customerId;
    input.password = password;
    input.middleToken = context.middleToken;
    input.credentialsEdited = true;  // the typed password, never a saved token
    input.windowless = true;
    std::cout << "The server asks for a verification code sent by SMS.\n" << std::flush;
    uint32_t result = kSmsNoResult;
    for (int sends = 0; sends < kMaxSends; ++sends) {
        if (!sendCode(input, context.authUrl, errorText))
            break;
        std::string code;
        if (!readSecretLine("Verification code (empty line: send a new one): ", code)) {
            errorText = "no verification code given";
            return kSmsNoResult;
        }
        code.erase(0, code.find_first_not_of(" \t"));
        code.erase(code.find_last_not_of(" \t") + 1);
        if (code.empty())
            continue;
        Capture login;
        result = RunSmsCodeLogin(input, code, context.authUrl, login);
        wipe(code);
        if (result == 0) {
            errorText.clear();
            break;
        }
        const auto& [failed, text] = login.results.empty()
                                         ? std::pair<uint32_t, std::optional<std::string>>{result, std::nullopt}
                                         : login.results.back();
        errorText = failed == kSmsBindDevice
                        ? "this device must be bound to the account first (ask your administrator)"
                        : CodeLoginText(failed, text);
        return result;
    }
    if (result != 0) {
        if (errorText.empty())
            errorText = "no verification code was accepted";
        return result;
    }
    // As the library stores a sign-in: the account, never the password.
    settings().writeProtectedString("Username", user);
    settings().writeProtectedString("Password", std::string(utf16Length(password), '*'));
    settings().writeProtectedString("CustomerId", context.customerId);
    settings().writeProtectedString("AuthUrl", context.authUrl);
    return 0;
}

}  // namespace vt::cli
