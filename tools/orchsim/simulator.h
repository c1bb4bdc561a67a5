// The simulated service as a whole: the shared scenario, faults, journal,
// sessions and credential key, the endpoint registries, and the one handler
// through which httplib passes every request. Each area of the service lives
// in its own file and adds its endpoints with one of the add* functions below.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tools/orchsim/credential_key.h"
#include "tools/orchsim/faults.h"
#include "tools/orchsim/journal.h"
#include "tools/orchsim/router.h"
#include "tools/orchsim/scenario.h"
#include "tools/orchsim/sessions.h"

namespace vt::orchsim {

class Simulator {
public:
    Simulator(std::shared_ptr<const ScenarioData> initial, std::filesystem::path journalFile);

    // Adds every area's endpoints and hands httplib one handler per method.
    void install(httplib::Server& server);

    void setBaseUrl(std::string url) { baseUrl_ = std::move(url); }
    const std::string& baseUrl() const { return baseUrl_; }

    // Ends every delay in progress; delays after it end at once.
    void stop();
    // Ends the delays in progress (faults cleared or reset); later ones wait.
    void endDelays();
    // Waits `ms` of real time (the simulator is a real server); false when
    // stopped or ended early.
    bool pause(int ms);
    // The simulator's calendar time in milliseconds since 1970.
    static int64_t nowMs();

    // The holder of the request's "X-DV-AUTH-HEADER:" token. Null with
    // `refusal` set to the 401 reply (carrying "invalidReasonCode" when the
    // token was revoked with one) when the token is missing, unknown or revoked.
    std::optional<Identity> tokenHolder(const Call& call, Reply& refusal);

    // Faults become the list of `scenario` (at start, reset, replace).
    void adopt(const std::shared_ptr<const ScenarioData>& scenario);

    ScenarioStore scenario;
    FaultTable faults;
    Journal journal;
    SessionStore sessions;
    CredentialKey key;
    Router router;      // the simulated service
    Router adminRouter; // "/__admin/..." (never journaled, never faulted)

private:
    void serve(const httplib::Request& request, httplib::Response& response);
    Reply serveService(const Call& call, JournalEntry& entry, int64_t& truncateAfter);

    std::string baseUrl_;
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    uint64_t delayEpoch_ = 0;
};

// The areas of the service.
void addAuthDirectory(Simulator& sim); // orchestrator lookup, privacy policy version
void addErrorTexts(Simulator& sim);    // error-text resource and its download
void addCredentialKey(Simulator& sim); // public key for encrypted credentials
void addLogin(Simulator& sim);         // password and token login, approval polling
void addAuthConfig(Simulator& sim);    // sign-in methods of a customer
void addSso(Simulator& sim);           // browser sign-on parameters, the identity provider's authorization
void addDingTalk(Simulator& sim);      // DingTalk's authorization page of each organisation
void addOtp(Simulator& sim);           // authenticator recovery (the code login is in addLogin)
void addUpdates(Simulator& sim);       // upgrade check and installer download
void addNotices(Simulator& sim);       // maintenance notices
void addBranding(Simulator& sim);      // customer logo
void addConnect(Simulator& sim);       // connect request and gateway status polls
void addFilters(Simulator& sim);       // traffic filter list download
void addHeartbeat(Simulator& sim);     // heartbeat, route callbacks, disconnect and sign-out
void addPasswordRules(Simulator& sim);  // the customer's password rules
void addPasswordChange(Simulator& sim); // password change with the session token
void addPasswordReset(Simulator& sim);  // forgotten password: CAPTCHA, channels, codes, reset
void addDiagnosis(Simulator& sim);      // diagnostic bundle: announcement, upload store, report
void resetHeartbeat();                 // forgets scripted replies and route callbacks
void addAdmin(Simulator& sim);         // scenario, faults, journal, tokens

// Writes one line to orchsim's own log (stdout). Never give it secrets.
void logLine(const std::string& text);

} // namespace vt::orchsim
