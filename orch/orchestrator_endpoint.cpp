/*
 * Turns a customer ID into the orchestrator's auth address, and derives request URLs and
 * credential rules from that address. ResolveAuthUrl prefers the DebugOrchUrl setting. Otherwise
 * ResolveOrchestrator posts one form body to the primary directory, then to the backup if the
 * primary fails, and AuthUrlFromDirectoryReply turns the reply's orchDomain into an address stored
 * as the protected setting AuthUrl. MayCarryToken rereads that stored address, so a resolution
 * must have stored one before token checks mean anything. The file's only process-wide state is
 * the flag that limits the plain-HTTP warning to one per process.
 */
#include "orch/orchestrator_endpoint.h"

#include <atomic>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "orch/http_client.h"
#include "orch/ipv4.h"

namespace vt {

namespace {

// exchange(true) tests and sets this flag in one atomic step, so concurrent resolutions still warn
// only once; only ResetPlainHttpWarningForTests clears it.
std::atomic<bool> g_plainHttpWarned{false};

// Folds only A to Z and passes every other byte through, so comparisons made through it ignore
// case for ASCII letters only.
std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// False on empty text, so callers can test a string that may be empty without checking its size
// first.
bool endsWith(std::string_view text, char c)
{
    return !text.empty() && text.back() == c;
}

DirectoryResult askDirectory(CHttpClient& client, const std::string& url, const std::string& body,
                             const std::string& headerCustomerId, const std::string& serial)
{
    DirectoryResult outcome;
    // Post is handed outcome's reply and status to fill; its return value becomes the transport
    // result that succeeded() compares with 0.
    outcome.result = client.Post(url, body, outcome.reply, outcome.status, headerCustomerId, serial, false);
    return outcome;
}

void logFailure(const DirectoryResult& outcome)
{
    ClientLog::writeResourceFormatDebug(kStrDirectoryFailed, outcome.result, outcome.status, outcome.reply.c_str());
}

}  // namespace

std::string OrchestratorEndpoint::PrimaryDirectory()
{
    return deploymentValue(deployment::kAuthDirectoryPrimary);
}

std::string OrchestratorEndpoint::BackupDirectory()
{
    return deploymentValue(deployment::kAuthDirectoryBackup);
}

std::string OrchestratorEndpoint::DebugAuthUrl()
{
    return settings().readString("DebugOrchUrl");
}

DirectoryResult OrchestratorEndpoint::ResolveOrchestrator(CHttpClient& client, const std::string& customerIdText,
                                                          const std::string& headerCustomerId,
                                                          const std::string& serial)
{
    // Built once and sent unchanged to both directories, so the backup receives exactly the
    // request the primary did.
    const std::string body = "customerId=" + customerIdText + "&sn=" + serial + "&model=windows";
    const std::string primary = PrimaryDirectory();
    ClientLog::writeResourceDebug(kStrDirectoryLookup);
    ClientLog::writeDebug(LoggableUrl(primary));
    ClientLog::writeDebug(body);

    DirectoryResult outcome = askDirectory(client, primary, body, headerCustomerId, serial);
    if (outcome.succeeded())
        return outcome;

    logFailure(outcome);
    ClientLog::writeResourceDebug(kStrDirectoryTryBackup);
    // The backup's outcome replaces the primary's whole, so the caller sees only the last failure;
    // the primary's failure was logged just above.
    outcome = askDirectory(client, BackupDirectory(), body, headerCustomerId, serial);
    if (!outcome.succeeded())
        logFailure(outcome);
    return outcome;
}

std::string OrchestratorEndpoint::AuthUrlFromDirectoryReply(std::string_view reply, uint32_t* saveError)
{
    // Cleared first, so the early return on an empty reply reports no write error.
    if (saveError)
        *saveError = 0;
    if (reply.empty())
        return {};
    ClientLog::writeResourceFormatDebug(kStrDirectoryReply, std::string(reply).c_str());

    std::string authUrl = JsonGetString(reply, "orchDomain");
    if (endsWith(authUrl, '/'))
        authUrl.pop_back();
    // Checked on the domain alone, before kAuthPath is appended; its only use is choosing the
    // scheme below.
    const bool ipv4 = IsIpv4Literal(authUrl);
    authUrl += kAuthPath;
    // A domain that names its scheme keeps it. The test looks for "http"
    // anywhere, so a host name with those letters inside gets none either.
    if (authUrl.find("http") == std::string::npos) {
        authUrl.insert(0, ipv4 ? "http://" : "https://");
        // Servers given by address rely on plain HTTP; the session's token
        // then crosses the network readable. Said once per process.
        if (ipv4 && !g_plainHttpWarned.exchange(true))
            ClientLog::write("The orchestrator " + LoggableUrl(authUrl) +
                                 " is an IPv4 address and is reached over plain HTTP: its traffic, the session "
                                 "token included, is not encrypted",
                             LogLevel::Warn);
    }

    ClientLog::writeResourceFormatDebug(kStrDirectoryAuthUrl, authUrl.c_str());
    // The address is returned whether or not this write succeeds; saveError is the caller's only
    // sign of a lost save.
    settings().writeProtectedString("AuthUrl", authUrl, saveError);
    return authUrl;
}

std::string OrchestratorEndpoint::ResolveAuthUrl(CHttpClient& client, const std::string& customerIdText,
                                                 const std::string& headerCustomerId, const std::string& serial,
                                                 DirectoryResult& lookup)
{
    // Reset first, so a debug address leaves lookup empty instead of holding an earlier call's
    // reply.
    lookup = {};
    if (std::string debugUrl = DebugAuthUrl(); !debugUrl.empty()) {
        ClientLog::writeDebug("DebugUrl:" + debugUrl);
        // Stored as typed, with no scheme or auth path added, unlike an address built from a
        // directory reply.
        settings().writeProtectedString("AuthUrl", debugUrl);
        return debugUrl;
    }
    lookup = ResolveOrchestrator(client, customerIdText, headerCustomerId, serial);
    if (!lookup.succeeded())
        return {};
    // Only the body is passed on; lookup keeps the directory's status and reply for the caller.
    return AuthUrlFromDirectoryReply(lookup.reply);
}

std::string OrchestratorEndpoint::StoredAuthUrl()
{
    return settings().readProtectedString("AuthUrl");
}

std::string OrchestratorEndpoint::BaseAddress(std::string_view authUrl)
{
    return std::string(authUrl.substr(0, authUrl.find("/api")));
}

std::string OrchestratorEndpoint::ApiUrl(std::string_view authUrl, std::string_view path)
{
    return BaseAddress(authUrl) + std::string(path);
}

std::string OrchestratorEndpoint::ServiceUrl(std::string_view authUrl, std::string_view path)
{
    // ApiUrl joins with no separator because its paths begin with "/"; service paths such as
    // "s/..." need the "/" that JoinServicePath supplies.
    return JoinServicePath(BaseAddress(authUrl), path);
}

std::string OrchestratorEndpoint::JoinServicePath(std::string_view baseAddress, std::string_view path)
{
    std::string url(baseAddress);
    if (!endsWith(url, '/'))
        url += '/';
    return url + std::string(path);
}

std::string OrchestratorEndpoint::HostOf(std::string_view url)
{
    const size_t start = url.find("//");
    if (start == std::string_view::npos)
        return {};
    const std::string_view rest = url.substr(start + 2);
    return std::string(rest.substr(0, rest.find('/')));
}

std::string OrchestratorEndpoint::OriginOf(std::string_view url)
{
    // A missing or empty scheme, as in "://h", gives "", and MayCarryToken refuses an empty
    // origin.
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return {};
    std::string scheme = lowerAscii(url.substr(0, schemeEnd));
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // The port follows the last ":" unless that ":" is inside an IPv6 literal.
    std::string_view host = authority;
    std::string_view port;
    const size_t colon = authority.rfind(':');
    // A ":" followed later by "]" lies inside an IPv6 literal. "[::1]" therefore keeps host
    // "[::1]" with no port, while "[::1]:8443" splits at the colon after "]".
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return {};
    std::string portText(port);
    if (portText.empty())
        portText = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + lowerAscii(host) + ":" + portText;
}

bool OrchestratorEndpoint::MayCarryToken(std::string_view url)
{
    // An https address that a reply names (a filter list, a gateway check)
    // belongs to whoever the reply says; a credential is not theirs to have.
    const std::string origin = OriginOf(url);
    // The stored address is reread on each call, so a new resolution moves the allowed origin with
    // it. An empty origin for url is refused before comparing, so two host-less addresses never
    // match.
    return !origin.empty() && origin == OriginOf(StoredAuthUrl());
}

void OrchestratorEndpoint::ResetPlainHttpWarningForTests()
{
    // A plain store on the atomic; tests call it between cases so that each case can see the
    // warning once.
    g_plainHttpWarned = false;
}

const std::vector<std::string>& OrchestratorEndpoint::CredentialHeaderNames()
{
    // Built on first use; a function-local static is initialised thread-safely and lives until the
    // process ends.
    static const std::vector<std::string> names{"X-DV-AUTH-HEADER", "X-DV-FORGOTPASSWORD-TOKEN", "middleToken",
                                                "Authorization", "Cookie"};
    return names;
}

bool OrchestratorEndpoint::IsCredentialHeader(std::string_view line)
{
    // Without a ":", the whole line is taken as the name. Trailing spaces and tabs are trimmed but
    // leading ones are not, so " Cookie: x" does not match.
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    const std::string lower = lowerAscii(name);
    // Both sides are lowered, so matching ignores ASCII case: "authorization: Bearer x" counts as
    // a credential.
    for (const std::string& credential : CredentialHeaderNames()) {
        if (lower == lowerAscii(credential))
            return true;
    }
    return false;
}

std::string OrchestratorEndpoint::AuthTokenHeader(std::string_view token)
{
    return "X-DV-AUTH-HEADER:" + std::string(token);
}

std::string OrchestratorEndpoint::MobileVersionHeader()
{
    std::string version;
    // GetClientVersion is handed the string to fill; if it stays empty, the header is just
    // "mobileVersion:".
    HostFacts::GetClientVersion(version);
    return "mobileVersion:" + version;
}

std::string OrchestratorEndpoint::ForgotPasswordHeader(std::string_view token)
{
    return "X-DV-FORGOTPASSWORD-TOKEN:" + std::string(token);
}

}  // namespace vt
