/*
 * Builds the privacy dialog's texts once from the string table and records the user's decision.
 * accept() marks the LoginState and saves the acceptance, and refuse() only records a refusal; the
 * getters read these results afterwards.
 */
#include "ui/dialogs/privacy_presenter.h"

#include "auth/login_state.h"
#include "core/client_log.h"
#include "core/string_table.h"
#include "ui/dialogs/dialog_texts.h"
#include "updates/privacy.h"

namespace vt::ui {

namespace {

constexpr const char* kProductName = "KVT PEXLIN";

}  // namespace

PrivacyPresenter::PrivacyPresenter(std::string latestVersion) : latestVersion_(std::move(latestVersion))
{
    view_.title = NumberedTextFormat(1357, kProductName);
    view_.date = PrivacyDateText(latestVersion_);
    view_.heading = NumberedText(1366);
    view_.intro = NumberedText(1112);
    view_.agreeLead = NumberedText(1113);
    view_.andText = NumberedText(1114);
    view_.refuseNote = NumberedText(1127);
    view_.policyLink = NumberedText(1119);
    view_.policyUrl = PrivacyPolicyUrl(uiLanguage());
    view_.agreementLink = NumberedText(1115);
    view_.agreementUrl = UserAgreementUrl(uiLanguage());
    view_.accept = NumberedText(1375);
    view_.refuse = NumberedText(1116);
}

bool PrivacyPresenter::accept()
{
    ClientLog::write("Accept the privacy policy", LogLevel::Info);
    // Both flags are set before the save, so an acceptance whose save fails still counts as
    // accepted; saved_ tells the two cases apart.
    decided_ = accepted_ = true;
    loginState().agreeToPrivacy = true;
    saveError_ = 0;
    saved_ = SavePrivacyAcceptance(latestVersion_, &saveError_);
    // Cleared on success so that a repeated accept after a failure leaves no stale text.
    failureText_ = saved_ ? std::string() : NumberedTextFormat(1479, saveError_);
    return saved_;
}

void PrivacyPresenter::refuse()
{
    ClientLog::write("Refuse the privacy policy", LogLevel::Info);
    decided_ = true;
    accepted_ = saved_ = false;
}

}  // namespace vt::ui
