// What the privacy dialog shows and does, without widgets: its texts and
// links, and the saves of an acceptance.
#pragma once

#include <cstdint>
#include <string>

namespace vt::ui {

// Control numbers of the privacy dialog.
inline constexpr int kPrivacyTitle = 1399;
inline constexpr int kPrivacyDate = 1258;
inline constexpr int kPrivacyHeading = 1059;
inline constexpr int kPrivacyIntro = 1086;
inline constexpr int kPrivacyAgreeLead = 1061;
inline constexpr int kPrivacyAnd = 1087;
inline constexpr int kPrivacyRefuseNote = 1089;
inline constexpr int kPrivacyPolicyLink = 1060;
inline constexpr int kPrivacyAgreementLink = 1405;
inline constexpr int kPrivacyAccept = 1;
inline constexpr int kPrivacyRefuse = 2;
inline constexpr uint32_t kPrivacyLinkColor = 0x0095DA;

struct PrivacyView {
    std::string title;       // 1399: text 1357 with "KVT PEXLIN"
    std::string date;        // 1258: the policy version's date
    std::string heading;     // 1059: 1366
    std::string intro;       // 1086: 1112
    std::string agreeLead;   // 1061: 1113
    std::string andText;     // 1087: 1114
    std::string refuseNote;  // 1089: 1127
    std::string policyLink, policyUrl;        // 1060: 1119, "/policy.html"
    std::string agreementLink, agreementUrl;  // 1405: 1115, "/user_agreement.html"
    std::string accept, refuse;               // 1375, 1116
};

class PrivacyPresenter {
public:
    explicit PrivacyPresenter(std::string latestVersion);

    const PrivacyView& view() const { return view_; }

    // Accept: agreeToPrivacy, "AgreePrivacyPolicy" = 1 and "PrivacyVersion"
    // = the version or "newest". False when a save failed.
    bool accept();
    void refuse();

    bool decided() const { return decided_; }
    bool accepted() const { return accepted_; }
    bool saved() const { return saved_; }
    uint32_t saveError() const { return saveError_; }
    // Text 1479 with the error when a save failed, else "".
    const std::string& failureText() const { return failureText_; }

private:
    std::string latestVersion_;
    PrivacyView view_;
    bool decided_ = false, accepted_ = false, saved_ = false;
    uint32_t saveError_ = 0;
    std::string failureText_;
};

}  // namespace vt::ui
