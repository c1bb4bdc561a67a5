// FetchPrivacyVersion, PrivacyDateText and the policy pages.
#include "updates/privacy.h"

#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"

namespace vt {

namespace {

// Everything from the first "/api" onward is dropped: "<base>/api/x" becomes
// "<base>/static/version/privacyversion.json". An address without "/api" is used whole.
std::string fetchFrom(const std::string& directoryAddress)
{
    const size_t api = directoryAddress.find("/api");
    const std::string url =
        (api == std::string::npos ? directoryAddress : directoryAddress.substr(0, api)) +
        "/static/version/privacyversion.json";
    std::string reply;
    uint32_t status = 0;
    uint32_t result = 0;
    {
        CHttpClient client;
        result = client.Get(url, reply, status);
    }
    // A failure returns "". FetchPrivacyVersion takes any empty result, including a reply without
    // the field, as its cue to try the backup directory.
    if (result != 0 || status != 200) {
        ClientLog::write(format("Failed to get privacy policy version, url: %s, statusCode: %d, result: %u",
                                LoggableUrl(url).c_str(), static_cast<int>(status), result),
                         LogLevel::Error);
        return {};
    }
    return JsonGetString(reply, "sdwan_privacy_version");
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Trailing slashes are stripped from the site so that appending the path never doubles the slash.
std::string policyPage(const char* path, uint32_t language)
{
    std::string url = deploymentValue(deployment::kPolicySite);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += path;
    if (language == kLangChinese)
        url += "?lang=zh";
    return url;
}

}  // namespace

std::string FetchPrivacyVersion()
{
    std::string version = fetchFrom(OrchestratorEndpoint::PrimaryDirectory());
    if (version.empty())
        version = fetchFrom(OrchestratorEndpoint::BackupDirectory());
    return version;
}

std::string PrivacyDateText(const std::string& version)
{
    static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    // Only an 8-character version is split, into year (4), month (2) and day (2). The Chinese text
    // inserts the parts as they are, while the English text needs an all-digit month from 1 to 12;
    // a month "03" picks kMonths[2], "March", and "13" or "0x" gives "".
    if (version.size() != 8)
        return {};
    const std::string year = version.substr(0, 4);
    const std::string month = version.substr(4, 2);
    const std::string day = version.substr(6, 2);
    if (uiLanguage() == kLangChinese)
        return format("更新于%s年%s月%s日", year.c_str(), month.c_str(), day.c_str());
    const int number = allDigits(month) ? std::stoi(month) : 0;
    if (number < 1 || number > 12)
        return {};
    return format("Updated on %s %s, %s", kMonths[number - 1], day.c_str(), year.c_str());
}

std::string PrivacyPolicyUrl(uint32_t language)
{
    return policyPage("/policy.html", language);
}

std::string UserAgreementUrl(uint32_t language)
{
    return policyPage("/user_agreement.html", language);
}

bool SavePrivacyAcceptance(const std::string& latestVersion, uint32_t* error)
{
    // The consent and the version it was given to are kept together.
    uint32_t failure = 0;
    // Both values go into one batch. On failure, `error` receives the batch's code, and on success
    // it is set to 0.
    const bool saved = SettingsBatch(settings())
                           .addInt("AgreePrivacyPolicy", 1)
                           .addProtectedString("PrivacyVersion", latestVersion.empty() ? "newest" : latestVersion)
                           .write(&failure);
    if (error)
        *error = saved ? 0 : failure;
    return saved;
}

}  // namespace vt
