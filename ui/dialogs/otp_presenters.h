// The rules of the authenticator pages without their widgets: the binding
// page's address and QR symbol (qrcodegen: error correction MEDIUM, raised
// when the data still fits, versions 1 to 40, automatic mask) and where the
// symbol is drawn; the recovery dialog's checks and result texts; the
// save-code dialog's list and clipboard texts.
//
// Threads: GUI thread (the encoders are plain functions any thread may call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/otp_binding.h"

namespace vt::ui {

// The modules of a QR symbol (auth/otp_binding.h); size 0 when the text
// cannot be encoded.
using QrSymbol = OtpQrSymbol;
inline QrSymbol EncodeQrSymbol(const std::string& text) { return EncodeOtpQrSymbol(text); }

// Where the symbol goes in a control of `width` × `height`: module size
// floor(width / modules), horizontally centred, at the bottom.
struct QrPlacement {
    int moduleSize = 0;
    int side = 0;
    int left = 0;
    int top = 0;
};
QrPlacement PlaceQrSymbol(int width, int height, int modules);

// The binding page's state: what it shows and copies, the address and its symbol.
class OtpBindPresenter {
public:
    void start(const std::string& accountName, const std::string& secret, const std::string& customerIdText);
    // Forgets the secret (the page is left or the window closes).
    void reset();

    const std::string& accountName() const { return accountName_; }
    const std::string& secret() const { return secret_; }
    const std::string& customerIdText() const { return customerIdText_; }
    const std::string& address() const { return address_; }
    const QrSymbol& symbol() const { return symbol_; }

private:
    std::string accountName_, secret_, customerIdText_, address_;
    QrSymbol symbol_;
};

// A pasted authenticator code: six digits once blanks are dropped (an app
// may show "123 456"); "" for anything else.
std::string SixDigitsFromPaste(const std::string& text);

// The recovery dialog's OK and result rules.
struct RecoverySubmit {
    bool start = false;      // the code passed: start the worker with `code`
    std::string code;        // trimmed
    uint32_t refusal = 0;    // else the text to show (1348, 1350)
};
RecoverySubmit SubmitRecoveryCode(const std::string& typed);

struct RecoveryOutcome {
    bool close = false;      // success: the dialog closes with OK
    std::string text;        // else the text for the login window's prompt
};
RecoveryOutcome RecoveryResult(uint32_t code, const std::optional<std::string>& serverText);

// The save-code dialog: " · " before the first code, "\n · " between codes;
// the clipboard gets the codes one per line with a final line feed.
std::string RecoveryCodeList(const std::string& setting);
std::string RecoveryCodeClipboard(const std::string& setting);

}  // namespace vt::ui
