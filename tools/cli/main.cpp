// veltrane-cli: drives the exported C API (libveltrane.so) from a shell.
//
//   veltrane-cli login --customer ID --user NAME [--password-stdin] [--accept-privacy]
//   veltrane-cli login --sso --customer ID [--accept-privacy]
//   veltrane-cli login --dingtalk [--organization ID] --customer ID [--accept-privacy]
//   veltrane-cli redirect 'com.pexlin://redirect?...'
//   veltrane-cli connect [--seconds N] [--interval-ms M] [--follow-log[=all]]
//   veltrane-cli status
//   veltrane-cli disconnect [--wait-seconds N]
//   veltrane-cli diagnose [--only-if-pending] [--type 0|1] [--crash]
//
// The password is never taken from the command line (other users can read
// it there): with --password-stdin it is the first line of standard input,
// otherwise it is asked for without echo when standard input is a terminal.
// When the server demands a new password, it is asked for twice the same way
// (the next two lines of standard input when it is not a terminal), changed,
// and the sign-in repeated with it. --accept-privacy shows the privacy
// policy's address and records its acceptance before signing in. --sso
// signs in with the customer's browser sign-on instead: the address to open
// is printed (and opened where a desktop runs), and the redirect the browser
// is sent to is handed over with `veltrane-cli redirect` (sso_commands.cpp);
// --dingtalk does the same with the customer's DingTalk sign-in.
// When the server sends a verification code by SMS, it is asked for on the
// terminal (or read as the next line of standard input; sms_commands.cpp).
// Exit status: 0 success, 1 the command failed (status: no session), 2 usage.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "account/account_messages.h"
#include "auth/login_state.h"
#include "core/text.h"
#include "tools/cli/commands.h"
#include "veltrane.h"
#include "tools/cli/terminal_text.h"

namespace vt::cli {

int usage(const char* problem)
{
    if (problem)
        std::cerr << "veltrane-cli: " << problem << "\n";
    std::cerr << "usage: veltrane-cli login --customer ID --user NAME [--password-stdin] [--accept-privacy]\n"
                 "       veltrane-cli login --sso --customer ID [--accept-privacy]\n"
                 "       veltrane-cli login --dingtalk [--organization ID] --customer ID [--accept-privacy]\n"
                 "       veltrane-cli redirect 'com.pexlin://redirect?...'\n"
                 "       veltrane-cli connect [--seconds N] [--interval-ms M] [--follow-log[=all]]\n"
                 "       veltrane-cli status\n"
                 "       veltrane-cli disconnect [--wait-seconds N]\n"
                 "       veltrane-cli diagnose [--only-if-pending] [--type 0|1] [--crash]\n"
                 "connect keeps the session until Ctrl+C, SIGTERM, 'veltrane-cli disconnect' or N seconds;\n"
                 "it prints the step and the traffic every M ms (default 1000) and, with --follow-log, the\n"
                 "client log's connection, heartbeat and server-action lines (=all: every line).\n"
                 "diagnose makes a diagnostic bundle and uploads it with the session of the last sign-in.\n";
    return kExitUsage;
}

bool readInputLine(std::string& line)
{
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool readSecretLine(const char* prompt, std::string& line)
{
    if (!::isatty(STDIN_FILENO))
        return readInputLine(line);
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::cerr << prompt << std::flush;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const bool ok = readInputLine(line);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
    return ok;
}

bool parseCount(const std::string& text, long max, long& value)
{
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long parsed = std::stol(text);
    if (parsed < 1 || parsed > max)
        return false;
    value = parsed;
    return true;
}

} // namespace vt::cli

namespace {

using vt::cli::kExitFailed;
using vt::cli::usage;
constexpr uint32_t kErrorBufferCount = 1024;

// The password from standard input: the first line, or typed without echo.
bool readPassword(bool fromStdin, std::string& password)
{
    if (fromStdin)
        return vt::cli::readInputLine(password);
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << "veltrane-cli: standard input is not a terminal; use --password-stdin\n";
        return false;
    }
    return vt::cli::readSecretLine("Password: ", password);
}

// ValidateUser with UTF-8 texts; the wide copy of the password is wiped.
uint32_t validate(const std::string& customer, const std::string& user, const std::string& password,
                  char16_t (&error)[kErrorBufferCount])
{
    const std::u16string wideCustomer = vt::toUtf16(customer);
    const std::u16string wideUser = vt::toUtf16(user);
    std::u16string widePassword = vt::toUtf16(password);
    error[0] = u'\0';
    const uint32_t code =
        ValidateUser(wideCustomer.c_str(), wideUser.c_str(), widePassword.c_str(), error, kErrorBufferCount);
    std::fill(widePassword.begin(), widePassword.end(), u'\0');
    return code;
}

int login(const std::vector<std::string>& args)
{
    std::string customer;
    std::string user;
    bool passwordFromStdin = false;
    bool acceptPrivacy = false;
    bool sso = false;
    vt::cli::OuterSignIn outer;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--customer" && i + 1 < args.size())
            customer = args[++i];
        else if (args[i] == "--user" && i + 1 < args.size())
            user = args[++i];
        else if (args[i] == "--password-stdin")
            passwordFromStdin = true;
        else if (args[i] == "--accept-privacy")
            acceptPrivacy = true;
        else if (args[i] == "--sso")
            sso = true;
        else if (args[i] == "--dingtalk")
            sso = outer.dingTalk = true;
        else if (args[i] == "--organization" && i + 1 < args.size())
            outer.organization = args[++i];
        else if (args[i] == "--password" || args[i].rfind("--password=", 0) == 0)
            return usage("the password is read from standard input, never from the command line");
        else
            return usage(("unknown argument: " + args[i]).c_str());
    }
    if (!outer.organization.empty() && !outer.dingTalk)
        return usage("--organization goes with --dingtalk");
    if (sso) {
        if (customer.empty() || !user.empty() || passwordFromStdin)
            return usage("login --sso and --dingtalk need --customer and take no user or password");
        return vt::cli::runSsoLogin(customer, acceptPrivacy, outer);
    }
    if (customer.empty() || user.empty())
        return usage("login needs --customer and --user");

    std::string password;
    if (!readPassword(passwordFromStdin, password)) {
        std::cerr << "veltrane-cli: no password given\n";
        return kExitFailed;
    }
    if (acceptPrivacy && !vt::cli::acceptPrivacyPolicy())
        return kExitFailed;
    if (Init(nullptr, nullptr) != 1) {
        std::cerr << "veltrane-cli: the client library could not start\n";
        return kExitFailed;
    }
    char16_t error[kErrorBufferCount] = {};
    uint32_t code = validate(customer, user, password, error);
    if (code == vt::kLoginPasswordChangeRequired) {
        std::string fresh;
        if (vt::cli::changeRequiredPassword(customer, user, password, fresh)) {
            std::fill(password.begin(), password.end(), '\0');
            password = std::move(fresh);
            code = validate(customer, user, password, error);
        }
    }
    std::string text = vt::toUtf8(error);
    if (code == vt::kLoginNotSupported) {
        // A second factor the library does not ask for: this program does.
        uint32_t stepCode = code;
        std::string stepText;
        if (vt::cli::runAuthenticatorLogin(customer, user, password, stepCode, stepText)) {
            code = stepCode;
            text = stepText;
        }
    }
    if (code == vt::kLoginNotSupported) {
        // The SMS code is asked for here (sms_commands.cpp).
        std::string stepText;
        if (const auto sms = vt::cli::smsSignIn(customer, user, password, stepText)) {
            code = *sms;
            text = stepText;
        }
    }
    std::fill(password.begin(), password.end(), '\0');
    Exit();
    if (code == 0) {
        std::cout << "Signed in as " << user << " (customer " << customer << ")\n";
        return 0;
    }
    std::cout << "Sign-in failed with code " << code << (text.empty() ? "" : ": " + vt::cli::terminalSafe(text)) << "\n";
    if (code == vt::kLoginPrivacyPrompt)
        std::cout << "Read the privacy policy and sign in again with --accept-privacy to accept it\n";
    return kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "login")
        return login(args);
    if (command == "connect")
        return vt::cli::runConnect(args);
    if (command == "redirect")
        return vt::cli::runRedirect(args);
    if (command == "status")
        return vt::cli::runStatus(args);
    if (command == "disconnect")
        return vt::cli::runDisconnect(args);
    if (command == "diagnose")
        return vt::cli::runDiagnose(args);
    if (command == "--help" || command == "-h" || command == "help") {
        usage();
        return 0;
    }
    return usage(("unknown command: " + command).c_str());
}
