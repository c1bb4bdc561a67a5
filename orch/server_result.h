// The one line a window shows and the log keeps for a failed request: a
// code, one space and a text ("1999 user", "2011 The token is invalid, please
// login again"). Orchestrator replies carry a numeric "code" with an English
// "message" and a Chinese "message_cn"; where a reply has no usable text the
// code is looked up in the error-text resource that the orchestrator
// publishes and the client caches in the settings store. The client's own
// codes 2009 to 2039 and the texts of transport failures live here too.
//
// Threads: any thread may interpret replies. The error-text tables are
// process-wide; a replacement (download, cache) is built aside and swapped
// in whole, so a reader sees the old tables or the new ones, never a mix.
// Loading and downloading block on the network: workers only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

// The client's own result codes, reported as "<code> <text>".
enum class ClientError : uint32_t {
    UnknownCode = 2009,  // "2009 Unknown error code(%u)" with the HTTP status
    RequestTimeOut = 2010,
    TokenInvalid = 2011,
    NoFilterList = 2012,
    DriverNotRunning = 2013,
    UnparsableAuthResult = 2014,
    InvalidCustomerId = 2015,
    InvalidUsername = 2016,
    InvalidPassword = 2017,
    ConfigSaveFailed = 2018,
    DatapathNotStarted = 2019,
    InvalidToken = 2020,
    ServiceNotRunning = 2033,
    AsyncAuthTimedOut = 2039,
};

// How FailureText explained a failed request.
enum class FailureKind {
    ServerText,  // the reply's own result ("<code> <text>")
    UnknownCode,  // a reply with "message" but no usable text: "2009 Unknown error code(...)"
    Transport,   // no usable reply, a transport failure
    Status,      // no usable reply, a status other than 200
};

// Number of the text shown for code 1007 when the resource has none.
inline constexpr uint32_t kStrCode1007 = 577;

class ServerResult {
public:
    // Path of the request that names the current error-text resource.
    static constexpr std::string_view kErrorResourcePath = "s/mobile/error/resource/url";

    // Words that replace the text of a 401 reply; callers act on them.
    static constexpr std::string_view kChangePass = "ChangePass";
    static constexpr std::string_view kOrchKickOff = "OrchKickOff";
    static constexpr std::string_view kLdapConfigChange = "LdapConfigChange";
    static constexpr std::string_view kBindDevice = "BindDevice";

    // The whole text of a client code ("2015 Invalid customer ID"). 2009
    // carries a status: use UnknownCodeText for it ("" here).
    static std::string ClientErrorText(ClientError code);
    // "2009 Unknown error code(%u)" and the variant for a signed status.
    static std::string UnknownCodeText(uint32_t status);
    static std::string UnknownCodeTextSigned(int32_t status);

    // The reply's result as "<code> <text>", or "" when the reply has no
    // "code" or no text can be found for it. Chinese texts when the UI
    // language is 2052, English otherwise. A reply that names a newer
    // error-text resource makes it download first (blocking).
    static std::string ErrorTextFromReply(std::string_view reply);

    // The text for a failed request (result non-zero or status not 200):
    // the reply's own result when it has one, else the text of the transport
    // failure or of the status. `kind`, when given, says which.
    static std::string FailureText(uint32_t result, uint32_t status, std::string_view reply,
                                   FailureKind* kind = nullptr);

    // The resource's client-version-low flag for the reply's "code"; false
    // for an unknown code and for a reply without "code".
    static bool IsClientVersionLow(std::string_view reply);

    // Makes the error-text tables ready once per process: from the cache
    // when it was written for the user's current region and language, else
    // by asking the orchestrator at `resourcePath` (relative to
    // `baseAddress`, or to the base address of "AuthUrl" when that is empty)
    // which resource is current and downloading it.
    static void LoadErrorTexts(std::string_view resourcePath, std::string_view baseAddress = {});

    // Fetches the resource named by the reply's "errorResourceDownloadUrl"
    // (version "errorResourceVersion"), and when it arrived whole and
    // parses, caches it and puts its tables in place. True when the tables
    // were replaced; otherwise the previous tables and cache stay. The
    // resource is fetched only from the orchestrator's own origin: that of
    // `orchestratorAddress`, or of "AuthUrl" when it is empty.
    static bool DownloadErrorTexts(std::string_view reply, std::string_view orchestratorAddress = {});

    // The version of the loaded resource ("" when none is loaded).
    static std::string LoadedVersion();

    // Tests only: forgets the loaded tables (as at process start).
    static void ResetErrorTextsForTests();
};

}  // namespace vt
