/*
 * Holds the widget-free rules behind the authenticator pages: where a QR symbol is drawn, the
 * binding page's state, the clean-up of pasted codes, the recovery dialog's checks and result
 * texts, and the recovery-code texts.
 */
#include "ui/dialogs/otp_presenters.h"

#include "auth/otp_recovery.h"
#include "core/client_log.h"
#include "platform/error_codes.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/otp_texts.h"

namespace vt::ui {

QrPlacement PlaceQrSymbol(int width, int height, int modules)
{
    QrPlacement place;
    // Zero modules or zero width return all zeros, which the painter treats as nothing to draw.
    if (modules <= 0 || width <= 0)
        return place;
    // For a 128 × 128 control and 33 modules: moduleSize 3, side 99, left (128 − 99) / 2 = 14, top
    // 128 − 99 = 29.
    place.moduleSize = width / modules;
    place.side = modules * place.moduleSize;
    place.left = (width - place.side) / 2;
    place.top = height - place.side;
    return place;
}

void OtpBindPresenter::start(const std::string& accountName, const std::string& secret,
                             const std::string& customerIdText)
{
    accountName_ = accountName;
    secret_ = secret;
    customerIdText_ = customerIdText;
    address_ = BuildOtpAuthAddress(accountName, secret, customerIdText);
    symbol_ = EncodeQrSymbol(address_);
}

void OtpBindPresenter::reset()
{
    // The secret and address bytes are zeroed in place before the whole object is replaced by a
    // default one.
    secret_.assign(secret_.size(), '\0');
    address_.assign(address_.size(), '\0');
    *this = OtpBindPresenter();
}

std::string SixDigitsFromPaste(const std::string& text)
{
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // A non-digit or a seventh digit rejects the whole paste: "123 456" gives "123456", while
        // "1234567" gives "".
        if (c < '0' || c > '9' || digits.size() == 6)
            return {};
        digits.push_back(c);
    }
    return digits.size() == 6 ? digits : std::string();
}

RecoverySubmit SubmitRecoveryCode(const std::string& typed)
{
    RecoverySubmit submit;
    submit.code = typed;
    switch (CheckRecoveryCode(submit.code)) {
    case RecoveryCodeProblem::Empty:
        submit.refusal = kStrRecoveryEmpty;
        break;
    case RecoveryCodeProblem::Malformed:
        submit.refusal = kStrRecoveryMalformed;
        break;
    case RecoveryCodeProblem::None:
        submit.start = true;
        break;
    }
    return submit;
}

RecoveryOutcome RecoveryResult(uint32_t code, const std::optional<std::string>& serverText)
{
    RecoveryOutcome outcome;
    if (code == 0) {
        outcome.close = true;
        return outcome;
    }
    if (code == platform::kInternetTimeout)
        outcome.text = NumberedText(kStrRecoveryTimedOut);
    else if (code == platform::kInternetNameNotResolved)
        outcome.text = NumberedText(kStrRecoveryNoName);
    else if (serverText && !serverText->empty())
        outcome.text = *serverText;
    else
        outcome.text = NumberedTextFormat(kStrFailedWithCode, static_cast<int>(code));
    // Every failure text is logged before it is returned.
    ClientLog::write(outcome.text, LogLevel::Error);
    return outcome;
}

namespace {

std::string replaceCommas(const std::string& setting, const std::string& with)
{
    std::string out;
    for (const char c : setting) {
        if (c == ',')
            out += with;
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace

std::string RecoveryCodeList(const std::string& setting)
{
    // Each comma becomes a line break plus the same prefix the first code gets, so "a,b" lists a
    // and b on separate lines.
    return " \xC2\xB7 " + replaceCommas(setting, "\n \xC2\xB7 ");
}

// "a,b" becomes "a\nb\n".
std::string RecoveryCodeClipboard(const std::string& setting) { return replaceCommas(setting, "\n") + "\n"; }

}  // namespace vt::ui
