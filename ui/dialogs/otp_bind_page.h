// CDlgSubOtpBind: page 4 of the login window, the binding of a new
// authenticator. It shows the "otpauth://totp/" address as a QR code (the
// control CQrCodeStatic draws the symbol's modules itself), the account
// name and the key with a copy button each, a link to the binding
// instruction, "Next" (to the code entry of view 6) and a back arrow.
//
// The login window creates the page once as its child, places it and
// calls start() before showing it; the page asks the window through its
// signals and never touches it.
//
// Threads: GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "ui/dialogs/otp_presenters.h"
#include "ui/prompts/clipboard_text.h"

class QLabel;

namespace vt::ui {

class CImageButton;

// The QR area (control 1106): white, the symbol in black modules drawn at
// the bottom, horizontally centred, with whole-pixel modules.
class CQrCodeStatic final : public QWidget {
    Q_OBJECT
public:
    explicit CQrCodeStatic(QWidget* parent = nullptr);
    void setSymbol(QrSymbol symbol);
    const QrSymbol& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrSymbol symbol_;
};

class CDlgSubOtpBind final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 543;
    enum Control : int {
        kCmdBack = 1107,
        kTitle = 1117,
        kText = 1118,
        kQrArea = 1106,
        kCaption = 1124,
        kCmdNext = 1125,
        kCmdInstruction = 1429,
        kCmdCopyAccount = 1430,
        kCmdCopyKey = 1432,
    };

    explicit CDlgSubOtpBind(QWidget* parent = nullptr);
    ~CDlgSubOtpBind() override;

    // Fills and draws the page for `accountName` and `secret`.
    void start(const std::string& accountName, const std::string& secret, const std::string& customerIdText);
    // Forgets the secret and empties the page.
    void reset();

    void setClipboardWriter(ClipboardWriter writer) { writer_ = std::move(writer); }
    const OtpBindPresenter& presenter() const { return presenter_; }
    CQrCodeStatic* qrArea() const { return qr_; }
    CImageButton* button(int command) const;
    // Runs a command as its control would.
    void runCommand(int command);

signals:
    void backRequested();
    void nextRequested();
    // Texts for the login window's top prompt (kind 0 error, 1 success).
    void promptRequested(const QString& text, int kind);

private:
    void copy(const std::string& text);

    OtpBindPresenter presenter_;
    ClipboardWriter writer_ = putTextOnClipboard;
    CQrCodeStatic* qr_ = nullptr;
    QLabel* account_ = nullptr;
    QLabel* key_ = nullptr;
    CImageButton* back_ = nullptr;
    CImageButton* next_ = nullptr;
    CImageButton* instruction_ = nullptr;
    CImageButton* copyAccount_ = nullptr;
    CImageButton* copyKey_ = nullptr;
};

}  // namespace vt::ui
