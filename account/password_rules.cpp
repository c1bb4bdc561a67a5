#include "account/password_rules.h"

#include <mutex>
#include <regex>

#include "account/request_failure.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"

namespace vt {

namespace {

std::mutex g_rulesMutex;
PasswordRules g_rules;

// The "firstPwdRule" objects, split at "},"; the last one gets its "}" back
// when the reply was cut.
std::vector<std::string> ruleObjects(std::string_view reply)
{
    std::vector<std::string> objects;
    const size_t key = reply.find("\"firstPwdRule\"");
    if (key == std::string_view::npos)
        return objects;
    const size_t open = reply.find('[', key);
    if (open == std::string_view::npos)
        return objects;
    // The array ends at "}]" (or "]" for an empty one); expressions may hold
    // brackets, so the end is searched from the objects' side.
    size_t end = reply.find("}]", open);
    std::string_view array = end == std::string_view::npos ? reply.substr(open + 1) : reply.substr(open + 1, end + 1 - open - 1);
    size_t start = 0;
    while (start < array.size()) {
        const size_t split = array.find("},", start);
        std::string object(array.substr(start, split == std::string_view::npos ? std::string_view::npos : split + 1 - start));
        if (object.find('{') == std::string::npos)
            break;
        if (object.back() != '}')
            object += '}';
        objects.push_back(std::move(object));
        if (split == std::string_view::npos)
            break;
        start = split + 2;
    }
    return objects;
}

bool matches(const std::string& expression, std::string_view password)
{
    try {
        const std::regex rule(expression, std::regex::ECMAScript);
        return std::regex_match(password.begin(), password.end(), rule);
    } catch (const std::regex_error& error) {
        ClientLog::write(format("The password rule cannot be compiled (%s): %s", error.what(), expression.c_str()),
                         LogLevel::Error);
        return false;
    }
}

}  // namespace

PasswordRules ParsePasswordRules(std::string_view reply)
{
    PasswordRules parsed;
    parsed.confirmDiffers = JsonGetString(reply, "confirmPwdSame");
    for (const std::string& object : ruleObjects(reply)) {
        PasswordRule rule{UnescapeSlashQuoteBackslash(JsonGetLongString(object, "pwdRegularStr")),
                          JsonGetString(object, "clientName")};
        if (!rule.expression.empty() && !rule.description.empty())
            parsed.rules.push_back(std::move(rule));
    }
    return parsed;
}

std::string PasswordRulesBody(std::string_view customerId, uint32_t uiLanguage)
{
    return format(R"({"customerId":%s,"clientType":"windows","lang":"%s"})", std::string(customerId).c_str(),
                  uiLanguage == kLangChinese ? "zh" : "en");
}

PasswordRules CurrentPasswordRules()
{
    std::lock_guard lock(g_rulesMutex);
    return g_rules;
}

void SetPasswordRules(PasswordRules rules)
{
    std::lock_guard lock(g_rulesMutex);
    g_rules = std::move(rules);
}

std::optional<RuleVerdict> CheckNewPassword(const PasswordRules& rules, std::string_view newPassword,
                                            std::string_view confirmation)
{
    std::optional<RuleVerdict> verdict;
    if (rules.rules.empty()) {
        if (utf16Length(newPassword) > kMaxPasswordLength)
            verdict = RuleVerdict{{}, kStrPasswordTooLong};
    } else {
        for (const PasswordRule& rule : rules.rules)
            if (!matches(rule.expression, newPassword))
                verdict = RuleVerdict{rule.description, 0};
    }
    if (!confirmation.empty() && confirmation != newPassword) {
        if (rules.confirmDiffers.empty())
            verdict = RuleVerdict{{}, kStrConfirmDiffers};
        else
            verdict = RuleVerdict{rules.confirmDiffers, 0};
    }
    return verdict;
}

bool FetchPasswordRules(const std::string& customerId, platform::MessageTarget* window, uint32_t message,
                        const std::string& authUrl)
{
    ClientLog::writeDebug("Begin to get password rules");
    SetPasswordRules({});
    if (customerId.empty() || customerId.find_first_not_of("0123456789") != std::string::npos) {
        // The ID goes into the body as a JSON number.
        ClientLog::write("The customer ID of the password rules request is not a number", LogLevel::Error);
        if (window)
            window->post(platform::Message{message, 87, {}});
        return false;
    }
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    const uint32_t result = client.Post(OrchestratorEndpoint::ApiUrl(authUrl, kPasswordRulesPath),
                                        PasswordRulesBody(customerId, uiLanguage()), reply, status, customerId,
                                        HostFacts::GetSerial(), true);
    if (result == 0 && status == 200) {
        SetPasswordRules(ParsePasswordRules(reply));
        return true;
    }
    if (result == 0 && status == 404) {
        ClientLog::writeDebug("The organisation has no password rules");
        return true;
    }
    ReportRequestFailure(window, message, result, status, reply);
    return false;
}

}  // namespace vt
