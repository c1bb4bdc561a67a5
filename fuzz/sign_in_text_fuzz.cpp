// libFuzzer target for the texts of a sign-in that come from outside: the
// browser's redirect address (its parameters and the mask that hides its
// codes in the log), the command line of a new start, the addresses whose
// origin decides where a credential may go, header lines, and the
// organisation's password rules (the reply, then the check of a password
// against its expressions). Input layout: the first byte picks the reader
// (modulo 5), the rest is its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/password_rules.h"
#include "auth/browser_signin.h"
#include "core/secret_mask.h"
#include "orch/http_client.h"
#include "orch/ipv4.h"
#include "orch/orchestrator_endpoint.h"
#include "ui/shell/relaunch_switches.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkRedirect(const std::string& redirect)
{
    for (const char* key : {"code", "authCode", "state", "error"})
        (void)vt::RedirectParameter(redirect, key);
    const std::string masked = vt::MaskRedirectParameters(redirect);
    // Masking is stable: a masked text masks to itself.
    require(vt::MaskRedirectParameters(masked) == masked);
}

void checkCommandLine(std::string_view commandLine)
{
    const vt::ui::RelaunchSwitches switches = vt::ui::parseRelaunchSwitches(commandLine);
    require(switches.processName.size() <= commandLine.size());
    (void)vt::ui::relaunchNoticeString(switches.notice);
}

void checkAddress(const std::string& url)
{
    using vt::OrchestratorEndpoint;
    const std::string origin = OrchestratorEndpoint::OriginOf(url);
    // An origin is its own origin.
    if (!origin.empty())
        require(OrchestratorEndpoint::OriginOf(origin) == origin);
    (void)OrchestratorEndpoint::HostOf(url);
    (void)OrchestratorEndpoint::ApiUrl(url, "/api/mobile/v2/resetpassword");
    (void)OrchestratorEndpoint::ServiceUrl(url, "s/mobile/pubkey/obtain");
    (void)vt::IsIpv4Literal(url);
    const std::string loggable = vt::LoggableUrl(url);
    require(loggable.find_first_of("?#") == std::string::npos);
}

void checkHeaderLine(std::string_view line)
{
    (void)vt::OrchestratorEndpoint::IsCredentialHeader(line);
    std::vector<std::string> lines;
    if (vt::AddHeaderLine(lines, line) == 0) {
        for (const std::string& added : lines)
            require(added.find_first_of("\r\n") == std::string::npos);
    }
}

// The rules reply, then a few passwords against what it holds: the
// server's expressions run here.
void checkPasswordRules(std::string_view reply)
{
    const vt::PasswordRules rules = vt::ParsePasswordRules(reply);
    for (const char* password : {"", "Passw0rd!", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "\xE5\xAF\x86\xE7\xA0\x81x1"})
        (void)vt::CheckNewPassword(rules, password, password);
    // The reply's text as one expression and, after a line feed, the
    // password it is checked against.
    const size_t split = reply.find('\n');
    vt::PasswordRules single;
    single.rules.push_back({std::string(reply.substr(0, split)), "rule"});
    const std::string password = split == std::string_view::npos ? "" : std::string(reply.substr(split + 1));
    (void)vt::CheckNewPassword(single, password, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        checkRedirect(text);
        break;
    case 1:
        checkCommandLine(text);
        break;
    case 2:
        checkAddress(text);
        break;
    case 3:
        checkHeaderLine(text);
        break;
    case 4:
        checkPasswordRules(text);
        break;
    }
    return 0;
}
