// The privacy policy: the version published beside the auth directory, its
// date as the privacy dialog shows it, the policy site's pages and the
// saves of an acceptance.
//
// Threads: FetchPrivacyVersion blocks on the network (workers only); the
// rest is text work or a settings write that any thread may do.
#pragma once

#include <cstdint>
#include <string>

#include "core/deployment.h"

namespace vt {

namespace deployment {

// Host of the privacy policy and user agreement pages.
inline constexpr DeploymentValue kPolicySite{"PolicySite", "https://www.veltrane.example"};

}  // namespace deployment

std::string FetchPrivacyVersion();              // empty on failure
std::string PrivacyDateText(const std::string& version);

// The policy site's "/policy.html" and "/user_agreement.html", followed by
// "?lang=zh" for UI language 2052.
std::string PrivacyPolicyUrl(uint32_t uiLanguage);
std::string UserAgreementUrl(uint32_t uiLanguage);

// Acceptance: "AgreePrivacyPolicy" = 1 and "PrivacyVersion" = the version,
// or "newest" when it is empty. False when a save failed (`error` gets its
// error code).
bool SavePrivacyAcceptance(const std::string& latestVersion, uint32_t* error = nullptr);

}  // namespace vt
