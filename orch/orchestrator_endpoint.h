// Where the customer's orchestrator lives and how a request to it is formed.
//
// A customer ID becomes the orchestrator's address by asking the auth
// directory (primary, then backup); the answer is kept as the protected
// setting "AuthUrl" (scheme "://" domain "/api/mobile/v2/auth"). Every later
// request URL is built from that address: paths of the "/api/..." family are
// appended to its base address, paths of the "s/..." family after one "/".
//
// Threads: the directory lookup blocks on the network and runs on a worker
// (the login worker, the password-reset worker); everything else is text
// work any thread may do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/deployment.h"

namespace vt {

class CHttpClient;

namespace deployment {

// The two auth directory endpoints of the service operator. The installer
// sets the real hosts; tests point them at loopback.
inline constexpr DeploymentValue kAuthDirectoryPrimary{"AuthDirectoryPrimary",
                                                       "https://directory.veltrane.example/api/mobile/v1/orchinfo"};
inline constexpr DeploymentValue kAuthDirectoryBackup{"AuthDirectoryBackup",
                                                      "https://directory-b.veltrane.example/api/mobile/v1/orchinfo"};

}  // namespace deployment

// Numbered log texts of the directory lookup.
inline constexpr uint32_t kStrDirectoryLookup = 241;    // the lookup starts
inline constexpr uint32_t kStrDirectoryFailed = 243;    // %u result, %u status, %s reply
inline constexpr uint32_t kStrDirectoryTryBackup = 244;  // going on with the backup
inline constexpr uint32_t kStrDirectoryReply = 253;     // %s reply
inline constexpr uint32_t kStrDirectoryAuthUrl = 254;   // %s the address found

// The outcome of the last directory request made.
struct DirectoryResult {
    uint32_t result = 0;  // transport result (0: the exchange took place)
    uint32_t status = 0;  // HTTP status
    std::string reply;   // reply body
    bool succeeded() const { return result == 0 && status == 200; }
};

class OrchestratorEndpoint {
public:
    static constexpr std::string_view kDirectoryPath = "/api/mobile/v1/orchinfo";
    static constexpr std::string_view kAuthPath = "/api/mobile/v2/auth";

    // The directory endpoints (deployment values "AuthDirectoryPrimary" and
    // "AuthDirectoryBackup").
    static std::string PrimaryDirectory();
    static std::string BackupDirectory();

    // The plain setting "DebugOrchUrl": when non-empty it is the orchestrator
    // address as it stands and the auth directory is not asked.
    static std::string DebugAuthUrl();

    // Asks the primary directory, then the backup when the primary fails
    // (transport failure or a status other than 200), with the form body
    // "customerId=%s&sn=%s&model=windows" of the customer ID as typed and
    // the serial. `headerCustomerId` goes out as "customerId:" (the login
    // passes "", so that none is sent; the password reset the typed ID).
    // Returns the primary's outcome when it succeeded, else the backup's.
    static DirectoryResult ResolveOrchestrator(CHttpClient& client, const std::string& customerIdText,
                                               const std::string& headerCustomerId, const std::string& serial);

    // The address of a successful directory reply: "orchDomain" without one
    // trailing "/", then "/api/mobile/v2/auth"; "http://" in front of an IPv4
    // literal and "https://" in front of anything else, unless the text
    // already says "http" somewhere. Stored as "AuthUrl" (`saveError`, when
    // given, receives the error of a failed write, else 0). An empty reply
    // gives "" and stores nothing.
    static std::string AuthUrlFromDirectoryReply(std::string_view reply, uint32_t* saveError = nullptr);

    // The whole resolution: "DebugOrchUrl" when set (stored as "AuthUrl";
    // no request is made and `lookup` stays empty), else the directory
    // lookup and the address of its reply. "" when the lookup failed, with
    // `lookup` telling how; on success `lookup` holds the directory reply.
    static std::string ResolveAuthUrl(CHttpClient& client, const std::string& customerIdText,
                                      const std::string& headerCustomerId, const std::string& serial,
                                      DirectoryResult& lookup);

    // The protected setting "AuthUrl".
    static std::string StoredAuthUrl();

    // `authUrl` up to (not including) its first "/api"; the whole text when
    // it has none.
    static std::string BaseAddress(std::string_view authUrl);
    // Base address + `path` ("/api/mobile/v2/resetpassword").
    static std::string ApiUrl(std::string_view authUrl, std::string_view path);
    // Base address, one "/" unless it already ends with one, then `path`
    // ("s/mobile/pubkey/obtain").
    static std::string ServiceUrl(std::string_view authUrl, std::string_view path);
    // The same joint on a base address the caller already has.
    static std::string JoinServicePath(std::string_view baseAddress, std::string_view path);

    // The host of a URL: the text between "//" and the next "/" ("" without "//").
    static std::string HostOf(std::string_view url);
    // "scheme://host:port" of an absolute address, in lower case, with the
    // scheme's default port filled in; "" when it names no host.
    static std::string OriginOf(std::string_view url);
    // Whether a credential header may go to `url`: only an address of the
    // stored orchestrator's own origin (which may be plain http for an IPv4
    // orchestrator), never another address a reply named, https or not.
    static bool MayCarryToken(std::string_view url);
    // Whether a header line carries a credential ("X-DV-AUTH-HEADER:",
    // "X-DV-FORGOTPASSWORD-TOKEN:", "middleToken:", "Authorization:",
    // "Cookie:"), and those header names.
    static bool IsCredentialHeader(std::string_view line);
    static const std::vector<std::string>& CredentialHeaderNames();

    // The warning about a plain-HTTP orchestrator is given once per process;
    // tests start over.
    static void ResetPlainHttpWarningForTests();

    // Header lines (complete "name:value" texts for CHttpClient).
    static constexpr std::string_view kTypeHeader = "type:windows";
    static std::string AuthTokenHeader(std::string_view token);      // "X-DV-AUTH-HEADER:" + token
    static std::string MobileVersionHeader();                        // "mobileVersion:" + client version
    static std::string ForgotPasswordHeader(std::string_view token);  // "X-DV-FORGOTPASSWORD-TOKEN:" + token
};

}  // namespace vt
