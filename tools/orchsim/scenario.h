// The scenario: who the simulated service knows and how it behaves. It is
// read from JSON (a file at start, the admin endpoint at run time), checked
// field by field, and kept as an immutable snapshot so that a request sees
// one consistent version even while the admin endpoint replaces it. The
// format is described in tools/orchsim/README.md.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vt::orchsim {

// Key order is kept: the client reads replies by searching for keys.
using Json = nlohmann::ordered_json;

// Where the browser sign-on parameters are served (the default "configUrl").
inline constexpr const char* kSsoParametersPath = "/api/mobile/v2/sso/parameters";

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ApprovalSpec {
    int pendingPolls = 1;            // polls answered "pending" before the outcome
    std::string outcome = "approve"; // approve | refuse | never
    int interval = 1;                // "authResultCheckInterval", seconds
    int times = 5;                   // "authResultCheckTimes"
};

struct AccountSpec {
    std::string name;
    std::string password;
    std::string secondFactor = "none"; // none | sms | totp | approval
    std::string phoneNumber = "138****0000";
    bool otpBound = false; // an authenticator is already bound: no "otpKey"
    std::string otpKey;    // empty: one is made when first needed
    std::string otpRecoverCode;
    ApprovalSpec approval;
    bool needResetPassword = false;
    bool allowChangePass = true;
    bool locked = false;
    std::string processExpression; // "windowsProcessNameExpression"
    Json windowsVersionList = Json::array();
};

// One entry of "authConfigs": browser sign-on or a DingTalk organisation.
struct OuterAuthSpec {
    std::string authenticationProtocol;
    std::string authType;
    std::string identityProvider;
    std::string configUrl;
    std::string organizationName;
    std::string organizationId;
    // Browser sign-on only (tools/orchsim/sso.cpp).
    bool pkce = true;                         // "pkceEnable" of the sign-on parameters
    std::string codeChallengeMethod = "S256"; // S256 | plain
    int codeLength = 60;
    std::string account;  // the user the identity provider signs in; empty: the customer's first account
    std::string idpError; // non-empty: the identity provider redirects with this "error" instead of a code
    Json parameters = Json::object(); // members that replace those of the built sign-on parameters (null removes one)
};

// The customer's traffic filter list (tools/orchsim/filters.cpp).
struct FilterListSpec {
    std::string siteTemplateId = "template1";
    int version = 1;
    std::optional<int> ipSetMode; // absent: the list carries no "ipSetMode"
    std::vector<std::string> whiteIpSet;
    std::vector<std::string> blackIpSet;
    int generatedEntries = 0; // more black-list entries made up, for big lists
    bool multiLine = false;   // the JSON spread over several lines
};

// The customer's connection profile (tools/orchsim/connect.cpp).
struct ConnectSpec {
    std::string mode = "NATIVE"; // NATIVE | VCPE | DCPE | DETECT
    int readyAfterPolls = 0;     // gateway status polls answered "not ready" first
    std::string gateway = "192.0.2.10"; // VCPE "vgwIp", DCPE "popIp"
    int checkRepeatTimes = 8;
    std::string ipsecName;     // empty: left out of the reply
    std::string ipsecPassword; // empty: left out of the reply
    std::string psk;           // empty: left out of the reply
    Json fields = Json::object(); // reply members that replace the built ones (null removes one)
};

// The customer's password rules (tools/orchsim/password_rules.cpp).
struct PasswordRuleSpec {
    std::string expression;  // "pwdRegularStr", an ECMAScript expression
    std::string description; // "clientName"
};
struct PasswordRulesSpec {
    std::string confirmPwdSame;
    std::vector<PasswordRuleSpec> rules;
};

// How the customer's forgotten-password reset behaves
// (tools/orchsim/password_reset.cpp).
struct PasswordResetSpec {
    int resetPwdMethod = 0;           // 0 any channel, 1 phone, 2 mailbox, 3 not allowed, -1 refused
    bool phone = true;                // the account's "phoneNumber" is offered
    std::string mailbox;              // masked mailbox offered for every account; empty: none
    std::string captchaText = "K7P4"; // the picture's text; empty: no picture is asked for
    std::string verificationCode;     // empty: six random digits per code sent
    int pendingStatusPolls = 0;       // code status polls answered 427 first
    int statusCode = 0;               // the code status after them
};

// How the SMS step of a login behaves (tools/orchsim/sms_login.cpp).
struct SmsLoginSpec {
    int pendingStatusPolls = 0;     // delivery status polls answered 427 first
    int statusCode = 0;             // the status after them
    int codeLifetimeSeconds = 300;  // a code this old is refused (0: every code)
    bool omitId = false;            // the send reply carries no "id"
};

struct CustomerSpec {
    std::string key;        // the customer ID as typed into the client
    int64_t id = 0;         // the numeric ID the orchestrator uses
    std::string orchDomain; // empty: orchsim's own base URL
    bool ordinaryLogin = true;
    bool enableForgetPassword = true;
    std::optional<OuterAuthSpec> sso;
    std::vector<OuterAuthSpec> dingTalk;
    std::string logoPicture;      // colour "#RRGGBB" of the picture logo; empty: none
    std::string logoText;         // colour of the text logo; empty: none
    Json notice;                  // null: no notice; otherwise the reply fields
    std::string minClientVersion; // empty: every version may log in
    std::map<std::string, AccountSpec> accounts;
    std::optional<FilterListSpec> filterList;
    ConnectSpec connect;
    std::optional<PasswordRulesSpec> passwordRules; // absent: the rules request answers 404
    PasswordResetSpec passwordReset;
    SmsLoginSpec sms;
};

struct UpgradeSpec {
    bool offered = false;
    std::string version;
    std::string minVersion;
    std::string releaseNote;
    std::string releaseNoteEn;
    int checkingPeriod = 600;
    bool ignore = false;
    std::string fileName = "setup.exe";
    std::string content;  // the installer's bytes
    std::string checksum; // announced MD5; empty: the real one
    std::string errorInfo;
    std::string signature; // served as "<fileName>.sig" when not empty
};

struct ErrorTextSpec {
    int code = 0;
    std::string en;
    std::string cn;
    bool clientVersionLow = false;
};

struct FaultSpec {
    std::string method; // empty: any
    std::string path;   // exact, or a prefix ending in "*"
    int skip = 0;       // matching requests let through first
    int times = -1;     // requests affected; -1: all
    int delayMs = 0;
    int status = 0;                  // 0: the normal reply (after the delay)
    std::optional<std::string> body; // reply body with `status`
    std::string contentType = "application/json";
    bool close = false;         // close the connection without a reply
    bool reset = false;         // the same with a TCP reset
    int64_t truncateAfter = -1; // send the normal head, then only this many body bytes

    bool matches(const std::string& requestMethod, const std::string& requestPath) const;
};

struct ScenarioData {
    Json source; // the scenario as given
    std::string privacyVersion;
    int credentialMaxSkewSeconds = 300;
    std::vector<int> rsaTypes{0, 1};
    std::string errorMessages = "both"; // both | resource
    std::string errorResourceVersion = "1";
    std::vector<ErrorTextSpec> errorTexts;
    UpgradeSpec upgrade;
    std::vector<CustomerSpec> customers;
    std::vector<FaultSpec> faults;

    // By the typed key, or by the numeric ID written in decimal.
    const CustomerSpec* customerByKey(const std::string& key) const;
    const CustomerSpec* customerById(int64_t id) const;
    const ErrorTextSpec* errorText(int code) const;
};

// Checks and reads a scenario; throws ScenarioError naming the bad field.
std::shared_ptr<const ScenarioData> parseScenario(const Json& source);
// Used when no scenario file is given: customer "demo" with user "alice".
Json defaultScenario();
FaultSpec parseFault(const Json& source);
// A customer's "filterList" (filters.cpp); throws ScenarioError.
FilterListSpec parseFilterList(const Json& source, const std::string& where);
// A customer's "connect" (connect.cpp); throws ScenarioError.
ConnectSpec parseConnect(const Json& source, const std::string& where);
// A customer's "passwordRules" (password_rules.cpp) and "passwordReset"
// (password_reset.cpp); throw ScenarioError.
PasswordRulesSpec parsePasswordRules(const Json& source, const std::string& where);
PasswordResetSpec parsePasswordReset(const Json& source, const std::string& where);
// A customer's "sms" (sms_login.cpp); throws ScenarioError.
SmsLoginSpec parseSmsLogin(const Json& source, const std::string& where);

class ScenarioStore {
public:
    explicit ScenarioStore(std::shared_ptr<const ScenarioData> initial);

    std::shared_ptr<const ScenarioData> snapshot() const;
    // Both leave the scenario unchanged and throw ScenarioError when the
    // result would not be valid. patch() is a JSON merge patch (RFC 7386).
    std::shared_ptr<const ScenarioData> replace(const Json& source);
    std::shared_ptr<const ScenarioData> patch(const Json& mergePatch);
    std::shared_ptr<const ScenarioData> restoreInitial();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ScenarioData> initial_;
    std::shared_ptr<const ScenarioData> current_;
};

} // namespace vt::orchsim
