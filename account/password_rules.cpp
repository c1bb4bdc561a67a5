#include "account/password_rules.h"

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <set>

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

// Expressions already reported as not usable: the check runs at every
// keystroke and says so once.
std::mutex g_reportedMutex;
std::set<std::string> g_reported;

void reportSkipped(const std::string& expression, const std::string& why)
{
    {
        std::lock_guard lock(g_reportedMutex);
        if (!g_reported.insert(expression).second)
            return;
    }
    ClientLog::write(format("The password rule is skipped: it cannot be evaluated (%s): %s", why.c_str(),
                            expression.c_str()),
                     LogLevel::Error);
}

std::unique_ptr<RE2> compile(std::string_view pattern, std::string& error)
{
    RE2::Options options;
    options.set_log_errors(false);
    auto compiled = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!compiled->ok()) {
        error = compiled->error();
        return nullptr;
    }
    return compiled;
}

// The end of the group that opens at `open` ("(" of "(?=" or "(?!"): the
// index of its ")", or npos. Escapes and character classes hide brackets.
size_t groupEnd(std::string_view text, size_t open)
{
    int depth = 0;
    bool inClass = false;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether `text` has a "|" outside every group and class: look-aheads in
// front of it belong to the first alternative only.
bool alternatesAtTop(std::string_view text)
{
    int depth = 0;
    bool inClass = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            ++i;
        else if (inClass)
            inClass = c != ']';
        else if (c == '[')
            inClass = true;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == '|' && depth == 0)
            return true;
    }
    return false;
}

// A rule evaluated with RE2, whose time is linear in the password's length
// whatever the expression (no back-tracking). RE2 has no look-around; the
// usual form of a password rule, look-aheads at its start
// ("^(?=.*\d)(?=.*[a-z]).{8,}$"), is taken apart: each look-ahead must (or
// for "(?!" must not) match at the start of the password, and the rest must
// match the whole password, which is what the look-aheads mean there. An
// expression RE2 still cannot compile (a back-reference, a look-behind, a
// look-ahead elsewhere) is not applied.
struct CompiledRule {
    struct Ahead {
        std::unique_ptr<RE2> expression;
        bool mustMatch = true;
    };
    std::vector<Ahead> aheads;
    std::unique_ptr<RE2> whole;

    bool matches(std::string_view password) const
    {
        const re2::StringPiece text(password.data(), password.size());
        for (const Ahead& ahead : aheads) {
            if (RE2::PartialMatch(text, *ahead.expression) != ahead.mustMatch)
                return false;
        }
        return RE2::FullMatch(text, *whole);
    }
};

std::optional<CompiledRule> compileRule(const std::string& expression)
{
    CompiledRule rule;
    std::string error;
    std::string_view rest = expression;
    const bool anchored = rest.starts_with('^');
    if (anchored)
        rest.remove_prefix(1);
    while ((rest.starts_with("(?=") || rest.starts_with("(?!")) && !alternatesAtTop(rest)) {
        const size_t end = groupEnd(rest, 0);
        if (end == std::string_view::npos)
            break;
        auto ahead = compile("^(?:" + std::string(rest.substr(3, end - 3)) + ")", error);
        if (!ahead) {
            reportSkipped(expression, error);
            return std::nullopt;
        }
        rule.aheads.push_back({std::move(ahead), rest[2] == '='});
        rest.remove_prefix(end + 1);
    }
    rule.whole = compile(rule.aheads.empty() ? std::string_view(expression) : rest, error);
    if (!rule.whole) {
        reportSkipped(expression, error);
        return std::nullopt;
    }
    return rule;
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
        for (const PasswordRule& rule : rules.rules) {
            const std::optional<CompiledRule> compiled = compileRule(rule.expression);
            if (compiled && !compiled->matches(newPassword))
                verdict = RuleVerdict{rule.description, 0};
        }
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
