// veltrane-cli login's account steps: accepting the privacy policy, and the
// password change the server demands before an account may connect. They
// run in this process on the client's settings (the same registry file the
// client library uses), next to the C API.
#include <openssl/crypto.h>

#include <any>
#include <cstdio>
#include <iostream>
#include <string>

#include "account/account_messages.h"
#include "account/password_change.h"
#include "account/password_rules.h"
#include "core/string_table.h"
#include "auth/windowless_login.h"
#include "tools/cli/commands.h"
#include "updates/privacy.h"
#include "tools/cli/terminal_text.h"

namespace vt::cli {

namespace {

// What the change reports to a window, kept for the terminal.
class ResultCapture final : public platform::MessageTarget {
public:
    void post(platform::Message message) override { keep(message); }
    void send(platform::Message message) override { keep(message); }
    int64_t code = -1;
    std::string text;

private:
    void keep(const platform::Message& message)
    {
        code = message.wparam;
        if (const auto* given = std::any_cast<std::string>(&message.payload))
            text = *given;
    }
};

void wipe(std::string& secret)
{
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

bool acceptPrivacyPolicy()
{
    std::cout << "Privacy policy: " << terminalSafe(PrivacyPolicyUrl(uiLanguage())) << "\n";
    const std::string version = FetchPrivacyVersion();
    uint32_t error = 0;
    if (!SavePrivacyAcceptance(version, &error)) {
        std::cout << "The acceptance could not be saved (error " << error << ")\n";
        return false;
    }
    std::cout << "Accepted the privacy policy (version " << (version.empty() ? "newest" : terminalSafe(version)) << ")\n";
    return true;
}

bool changeRequiredPassword(const std::string& customer, const std::string& user, const std::string& oldPassword,
                            std::string& newPassword)
{
    std::cout << "The server requires a new password before this account connects.\n" << std::flush;
    std::string first;
    std::string second;
    if (!readSecretLine("New password: ", first) || !readSecretLine("New password again: ", second)) {
        std::cout << "No new password given\n";
        return false;
    }
    // The sign-in stores the session token and hands back the address and ID.
    const LoginOutcome signedIn = RunWindowlessLogin(customer, user, oldPassword);
    if (signedIn.code != kLoginPasswordChangeRequired) {
        std::cout << "The sign-in for the password change ended with code " << signedIn.code
                  << (signedIn.errorText.empty() ? "" : ": " + terminalSafe(signedIn.errorText)) << "\n";
        wipe(first);
        wipe(second);
        return false;
    }
    const std::string customerId = signedIn.customerId;
    const std::string authUrl = signedIn.authUrl;
    // The organisation's rules, checked here as the login window checks them.
    if (!FetchPasswordRules(customerId, nullptr, 0, authUrl))
        std::cout << "The password rules could not be read; the server checks the new password itself\n";
    if (const auto verdict = CheckNewPassword(CurrentPasswordRules(), first, second)) {
        std::cout << "The new password was not taken: "
                  << (verdict->stringNumber != 0 ? numberedText(verdict->stringNumber).value_or("") : terminalSafe(verdict->text))
                  << "\n";
        wipe(first);
        wipe(second);
        return false;
    }
    if (first.empty() || first != second) {
        std::cout << "The new password was not taken: the two entries are empty or differ\n";
        wipe(first);
        wipe(second);
        return false;
    }
    ResultCapture result;
    const uint32_t code = ChangePasswordForced(&result, PasswordChange{oldPassword, first, customerId, authUrl});
    wipe(second);
    if (code != 0) {
        std::cout << "The password change failed with code " << code << (result.text.empty() ? "" : ": " + terminalSafe(result.text))
                  << "\n";
        wipe(first);
        return false;
    }
    std::cout << "The password was changed\n";
    newPassword = std::move(first);
    return true;
}

}  // namespace vt::cli
