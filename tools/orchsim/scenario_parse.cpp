// Reading a scenario: every field is checked for its type, unknown fields
// are refused (a typing error in a test's scenario should not pass silently),
// and missing fields take their defaults.
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

#include "tools/orchsim/error_codes.h"
#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

namespace {

class Fields {
public:
    Fields(const Json& object, std::string where, std::initializer_list<const char*> allowed)
        : object_(object), where_(std::move(where))
    {
        if (!object_.is_object())
            fail("", "an object");
        for (const auto& item : object_.items())
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* name) { return item.key() == name; }))
                throw ScenarioError(where_ + item.key() + ": unknown field");
    }

    const Json* child(const char* key) const
    {
        const auto found = object_.find(key);
        return found == object_.end() || found->is_null() ? nullptr : &*found;
    }
    std::string text(const char* key, std::string fallback = {}) const
    {
        const Json* value = child(key);
        if (!value)
            return fallback;
        if (!value->is_string())
            fail(key, "a string");
        return value->get<std::string>();
    }
    bool flag(const char* key, bool fallback) const
    {
        const Json* value = child(key);
        if (!value)
            return fallback;
        if (!value->is_boolean())
            fail(key, "true or false");
        return value->get<bool>();
    }
    int64_t number(const char* key, int64_t fallback, int64_t low = std::numeric_limits<int64_t>::min()) const
    {
        const Json* value = child(key);
        if (!value)
            return fallback;
        if (!value->is_number_integer() || value->get<int64_t>() < low)
            fail(key, low == 0 ? "a whole number, not negative" : "a whole number");
        return value->get<int64_t>();
    }
    int count(const char* key, int fallback) const
    {
        return static_cast<int>(std::min<int64_t>(number(key, fallback, 0), std::numeric_limits<int>::max()));
    }
    std::string oneOf(const char* key, std::initializer_list<const char*> choices) const
    {
        const std::string value = text(key, *choices.begin());
        if (std::none_of(choices.begin(), choices.end(), [&](const char* c) { return value == c; }))
            fail(key, "one of the documented words");
        return value;
    }
    std::string at(const std::string& key) const { return where_ + key + "."; }

    [[noreturn]] void fail(const std::string& key, const char* expected) const
    {
        throw ScenarioError(where_ + key + ": expected " + expected);
    }

private:
    const Json& object_;
    std::string where_;
};

AccountSpec parseAccount(const std::string& name, const Json& source, const std::string& where)
{
    const Fields f(source, where,
                   {"password", "secondFactor", "phoneNumber", "otpBound", "otpKey", "otpRecoverCode", "approval",
                    "needResetPassword", "allowChangePass", "locked", "windowsProcessNameExpression",
                    "windowsVersionList"});
    AccountSpec account;
    account.name = name;
    account.password = f.text("password");
    account.secondFactor = f.oneOf("secondFactor", {"none", "sms", "totp", "approval"});
    account.phoneNumber = f.text("phoneNumber", account.phoneNumber);
    account.otpBound = f.flag("otpBound", false);
    account.otpKey = f.text("otpKey");
    account.otpRecoverCode = f.text("otpRecoverCode");
    if (const Json* approval = f.child("approval")) {
        const Fields a(*approval, f.at("approval"), {"pendingPolls", "outcome", "interval", "times"});
        account.approval.pendingPolls = a.count("pendingPolls", 1);
        account.approval.outcome = a.oneOf("outcome", {"approve", "refuse", "never"});
        account.approval.interval = a.count("interval", 1);
        account.approval.times = a.count("times", 5);
    }
    account.needResetPassword = f.flag("needResetPassword", false);
    account.allowChangePass = f.flag("allowChangePass", true);
    account.locked = f.flag("locked", false);
    account.processExpression = f.text("windowsProcessNameExpression");
    if (const Json* list = f.child("windowsVersionList")) {
        if (!list->is_array())
            f.fail("windowsVersionList", "an array");
        account.windowsVersionList = *list;
    }
    return account;
}

OuterAuthSpec parseOuter(const Json& source, const std::string& where, bool dingTalk)
{
    const Fields f(
        source, where,
        {"authenticationProtocol", "authType", "identityProvider", "configUrl", "organizationName", "organizationId",
         "pkce", "codeChallengeMethod", "codeLength", "account", "idpError", "parameters"});
    OuterAuthSpec outer;
    outer.authenticationProtocol = f.text("authenticationProtocol", dingTalk ? "" : "authorization-code");
    outer.authType = f.text("authType", dingTalk ? "ding-ding" : "oauth2");
    outer.identityProvider = f.text("identityProvider");
    outer.configUrl = f.text("configUrl", dingTalk ? "" : kSsoParametersPath);
    outer.pkce = f.flag("pkce", true);
    outer.codeChallengeMethod = f.text("codeChallengeMethod", "S256");
    outer.codeLength = static_cast<int>(f.number("codeLength", 60));
    outer.account = f.text("account");
    outer.idpError = f.text("idpError");
    if (const Json* parameters = f.child("parameters")) {
        if (!parameters->is_object())
            f.fail("parameters", "an object");
        outer.parameters = *parameters;
    }
    outer.organizationName = f.text("organizationName");
    outer.organizationId = f.text("organizationId");
    return outer;
}

CustomerSpec parseCustomer(const std::string& key, const Json& source, const std::string& where)
{
    const Fields f(source, where,
                   {"id", "orchDomain", "ordinaryLogin", "enableForgetPassword", "sso", "dingTalk", "logo", "notice",
                    "minClientVersion", "accounts", "filterList", "connect", "passwordRules", "passwordReset",
                    "sms"});
    CustomerSpec customer;
    customer.key = key;
    customer.id = f.number("id", 0, 1);
    if (customer.id == 0)
        f.fail("id", "a positive number");
    customer.orchDomain = f.text("orchDomain");
    customer.ordinaryLogin = f.flag("ordinaryLogin", true);
    customer.enableForgetPassword = f.flag("enableForgetPassword", true);
    if (const Json* sso = f.child("sso"))
        customer.sso = parseOuter(*sso, f.at("sso"), false);
    if (const Json* list = f.child("dingTalk")) {
        if (!list->is_array())
            f.fail("dingTalk", "an array");
        for (size_t i = 0; i < list->size(); ++i)
            customer.dingTalk.push_back(parseOuter((*list)[i], f.at("dingTalk." + std::to_string(i)), true));
    }
    if (const Json* logo = f.child("logo")) {
        const Fields l(*logo, f.at("logo"), {"picture", "text"});
        customer.logoPicture = l.text("picture");
        customer.logoText = l.text("text");
    }
    if (const Json* notice = f.child("notice")) {
        if (!notice->is_object())
            f.fail("notice", "an object");
        customer.notice = *notice;
    }
    customer.minClientVersion = f.text("minClientVersion");
    if (const Json* filters = f.child("filterList"))
        customer.filterList = parseFilterList(*filters, f.at("filterList"));
    if (const Json* connect = f.child("connect"))
        customer.connect = parseConnect(*connect, f.at("connect"));
    if (const Json* rules = f.child("passwordRules"))
        customer.passwordRules = parsePasswordRules(*rules, f.at("passwordRules"));
    if (const Json* reset = f.child("passwordReset"))
        customer.passwordReset = parsePasswordReset(*reset, f.at("passwordReset"));
    if (const Json* sms = f.child("sms"))
        customer.sms = parseSmsLogin(*sms, f.at("sms"));
    if (const Json* accounts = f.child("accounts")) {
        if (!accounts->is_object())
            f.fail("accounts", "an object keyed by user name");
        for (const auto& item : accounts->items())
            customer.accounts[item.key()] = parseAccount(item.key(), item.value(), f.at("accounts." + item.key()));
    }
    return customer;
}

std::string readWholeFile(const std::string& path, const std::string& where)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScenarioError(where + "file: cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

UpgradeSpec parseUpgrade(const Json& source)
{
    const Fields f(source, "upgrade.",
                   {"version", "minVersion", "releaseNote", "releaseNoteEn", "checkingPeriod", "ignore", "fileName",
                    "file", "content", "size", "checksum", "errorInfo", "signatureFile"});
    UpgradeSpec upgrade;
    upgrade.offered = true;
    upgrade.version = f.text("version");
    if (upgrade.version.empty())
        f.fail("version", "a version text");
    upgrade.minVersion = f.text("minVersion");
    upgrade.releaseNote = f.text("releaseNote");
    upgrade.releaseNoteEn = f.text("releaseNoteEn");
    upgrade.checkingPeriod = f.count("checkingPeriod", 600);
    upgrade.ignore = f.flag("ignore", false);
    upgrade.fileName = f.text("fileName", "setup.exe");
    if (upgrade.fileName.empty() || upgrade.fileName.find('/') != std::string::npos)
        f.fail("fileName", "a plain file name");
    if (f.child("file"))
        upgrade.content = readWholeFile(f.text("file"), "upgrade.");
    else
        upgrade.content = f.text("content", "orchsim installer " + upgrade.version + "\n");
    // "size" pads (or cuts) the installer to a length, for download progress.
    if (f.child("size")) {
        const auto size = static_cast<size_t>(std::min<int64_t>(f.number("size", 0, 0), 256LL << 20));
        std::string padded = upgrade.content;
        while (padded.size() < size)
            padded.push_back(static_cast<char>('a' + padded.size() % 26));
        padded.resize(size);
        upgrade.content = std::move(padded);
    }
    upgrade.checksum = f.text("checksum");
    upgrade.errorInfo = f.text("errorInfo");
    if (f.child("signatureFile"))
        upgrade.signature = readWholeFile(f.text("signatureFile"), "upgrade.");
    return upgrade;
}

} // namespace

FaultSpec parseFault(const Json& source)
{
    const Fields f(source, "fault.",
                   {"method", "path", "skip", "times", "delayMs", "status", "body", "contentType", "close", "reset",
                    "truncateAfter"});
    FaultSpec fault;
    fault.method = f.text("method");
    fault.path = f.text("path");
    if (fault.path.empty() || fault.path[0] != '/')
        f.fail("path", "a path beginning with \"/\"");
    fault.skip = f.count("skip", 0);
    fault.times = static_cast<int>(f.number("times", -1, -1));
    fault.delayMs = f.count("delayMs", 0);
    fault.status = f.count("status", 0);
    if (f.child("body"))
        fault.body = f.text("body");
    fault.contentType = f.text("contentType", fault.contentType);
    fault.close = f.flag("close", false);
    fault.reset = f.flag("reset", false);
    fault.truncateAfter = f.number("truncateAfter", -1, -1);
    if (fault.status != 0 && (fault.status < 100 || fault.status > 599))
        f.fail("status", "an HTTP status");
    return fault;
}

std::shared_ptr<const ScenarioData> parseScenario(const Json& source)
{
    const Fields f(source, "",
                   {"privacyVersion", "credentialMaxSkewSeconds", "rsaTypes", "errorMessages", "errorResourceVersion",
                    "errorTexts", "upgrade", "customers", "faults"});
    auto data = std::make_shared<ScenarioData>();
    data->source = source;
    data->privacyVersion = f.text("privacyVersion");
    data->credentialMaxSkewSeconds = f.count("credentialMaxSkewSeconds", 300);
    if (const Json* types = f.child("rsaTypes")) {
        data->rsaTypes.clear();
        if (!types->is_array())
            f.fail("rsaTypes", "an array of 0 and 1");
        for (const auto& type : *types) {
            if (!type.is_number_integer() || (type.get<int>() != 0 && type.get<int>() != 1))
                f.fail("rsaTypes", "an array of 0 and 1");
            data->rsaTypes.push_back(type.get<int>());
        }
    }
    data->errorMessages = f.oneOf("errorMessages", {"both", "resource"});
    data->errorResourceVersion = f.text("errorResourceVersion", "1");

    data->errorTexts = builtinErrorTexts();
    if (const Json* texts = f.child("errorTexts")) {
        if (!texts->is_array())
            f.fail("errorTexts", "an array");
        for (size_t i = 0; i < texts->size(); ++i) {
            const Fields t((*texts)[i], "errorTexts." + std::to_string(i) + ".",
                           {"code", "en", "cn", "clientVersionLow"});
            ErrorTextSpec text{static_cast<int>(t.number("code", 0)), t.text("en"), t.text("cn"),
                               t.flag("clientVersionLow", false)};
            auto same = std::find_if(data->errorTexts.begin(), data->errorTexts.end(),
                                     [&](const ErrorTextSpec& known) { return known.code == text.code; });
            if (same != data->errorTexts.end())
                *same = text;
            else
                data->errorTexts.push_back(text);
        }
    }

    if (const Json* upgrade = f.child("upgrade"))
        data->upgrade = parseUpgrade(*upgrade);

    if (const Json* customers = f.child("customers")) {
        if (!customers->is_object())
            f.fail("customers", "an object keyed by customer ID");
        for (const auto& item : customers->items()) {
            CustomerSpec customer = parseCustomer(item.key(), item.value(), "customers." + item.key() + ".");
            if (data->customerById(customer.id))
                throw ScenarioError("customers." + item.key() + ".id: used twice");
            data->customers.push_back(std::move(customer));
        }
    }

    if (const Json* faults = f.child("faults")) {
        if (!faults->is_array())
            f.fail("faults", "an array");
        for (const auto& fault : *faults)
            data->faults.push_back(parseFault(fault));
    }
    return data;
}

} // namespace vt::orchsim
