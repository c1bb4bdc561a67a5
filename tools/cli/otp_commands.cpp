// veltrane-cli's authenticator step. When the orchestrator wants an
// authenticator code, the client library's sign-in ends with 50 (a second
// factor it cannot ask for without a window). `login` then signs in once
// more in this process (on the same settings as the library), which hands
// over the authenticator step: for an account without an authenticator it
// prints the binding address and its QR code (two modules per character
// row, light modules drawn as blocks for a dark terminal), then asks for
// the six-digit code and sends it with the step's hand-over token.
#include <openssl/crypto.h>

#include <iostream>
#include <string>

#include "auth/login_state.h"
#include "auth/otp_binding.h"
#include "auth/windowless_login.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "tools/cli/commands.h"
#include "tools/cli/terminal_text.h"

namespace vt::cli {

namespace {

constexpr int kQuietZone = 2;

void wipe(std::string& text) { OPENSSL_cleanse(text.data(), text.size()); }

bool lightAt(const OtpQrSymbol& symbol, int x, int y)
{
    if (x < 0 || y < 0 || x >= symbol.size || y >= symbol.size)
        return true;
    return !symbol.at(x, y);
}

}  // namespace

std::string terminalQrCode(const std::string& text)
{
    const OtpQrSymbol symbol = EncodeOtpQrSymbol(text);
    if (symbol.size == 0)
        return {};
    std::string lines;
    for (int y = -kQuietZone; y < symbol.size + kQuietZone; y += 2) {
        for (int x = -kQuietZone; x < symbol.size + kQuietZone; ++x) {
            const bool top = lightAt(symbol, x, y);
            const bool bottom = y + 1 < symbol.size + kQuietZone ? lightAt(symbol, x, y + 1) : false;
            lines += top && bottom ? "\xE2\x96\x88" : top ? "\xE2\x96\x80" : bottom ? "\xE2\x96\x84" : " ";
        }
        lines += "\n";
    }
    return lines;
}

bool runAuthenticatorLogin(const std::string& customer, const std::string& user, const std::string& password,
                           uint32_t& code, std::string& text)
{
    ClientLog::open("veltrane-cli");
    LoginState& state = loginState();
    state.otpMiddleToken.set({});
    const LoginOutcome step = RunWindowlessLogin(customer, user, password);
    const std::string middleToken = state.otpMiddleToken.get();
    if (middleToken.empty())
        return false;  // another second factor: the library's answer stands

    std::string secret = state.otpKey.get();
    if (!secret.empty()) {
        const std::string address = BuildOtpAuthAddress(state.bindAccountName.get(), secret, customer);
        std::cout << "Bind an authenticator app to this account: scan the QR code, or enter the key by hand.\n"
                  << terminalQrCode(address) << "Address: " << terminalSafe(address)
                  << "\nAccount: " << terminalSafe(state.bindAccountName.get())
                  << "\nKey: " << secret << "\n";
        wipe(secret);
    }
    std::cout << std::flush;
    std::string typed;
    if (!readSecretLine("Authenticator code: ", typed)) {
        code = step.code;
        text = "No authenticator code given";
        return true;
    }
    const LoginOutcome signedIn = RunWindowlessLogin(customer, user, password, middleToken, typed);
    wipe(typed);
    state.otpMiddleToken.set({});
    state.otpKey.set({});
    code = signedIn.code;
    text = signedIn.errorText;
    if (code == 0 && signedIn.token.empty()) {
        code = 2014;
        text = "2014 Unable to parse the authorization result";
    }
    if (code == 0) {
        // What the library's sign-in keeps for the connect that follows.
        settings().writeProtectedString("Username", user);
        settings().writeProtectedString("Password", std::string(password.empty() ? 6 : password.size(), '*'));
        settings().writeProtectedString("CustomerId", signedIn.customerId.empty() ? customer : signedIn.customerId);
        settings().writeProtectedString("AuthUrl", signedIn.authUrl);
    }
    return true;
}

}  // namespace vt::cli
