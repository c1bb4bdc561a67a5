// CDlgOtpRecover (dialog 534): "Lost Your Phone". The user types one of
// the recovery codes saved at the binding; OK checks it and sends it on a
// worker of the dialog's own (message 1046 brings the result back). A
// success closes the dialog with OK: the LoginState then holds the new
// secret and hand-over token, and the login window opens the binding page
// again. Failures are shown in the login window's prompt through
// `prompt`; the dialog stays open for another try.
//
// CDlgSaveOtpCode (dialog 536): the recovery codes of the setting
// "OtpRecover", shown once over the main window with a button that copies
// them; showSaveOtpCodeDialog empties the setting when it closes.
//
// Threads: GUI thread; the recovery request runs on its worker.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ui/prompts/clipboard_text.h"
#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CImageEdit;
class QtMessageTarget;

class CDlgOtpRecover final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 534;
    static constexpr int kTextId = 1330;
    static constexpr int kEditId = 1411;
    using Prompt = std::function<void(const QString& text, int kind)>;

    CDlgOtpRecover(std::string authUrl, std::string otpMiddleToken, std::string customerId, Prompt prompt,
                   QWidget* parent = nullptr);
    ~CDlgOtpRecover() override;

    CImageEdit* codeBox() const { return edit_; }
    bool busy() const;

protected:
    void onCommand(int command) override;
    void layoutContent() override;

private:
    void setControlsEnabled(bool enabled);

    std::string authUrl_, otpMiddleToken_, customerId_;
    Prompt prompt_;
    CImageEdit* edit_ = nullptr;
    std::shared_ptr<QtMessageTarget> target_;
    std::shared_ptr<std::atomic<int>> running_;
};

class CDlgSaveOtpCode final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 536;
    static constexpr int kTitleId = 1113;
    static constexpr int kTextId = 1114;
    static constexpr int kListId = 1115;

    explicit CDlgSaveOtpCode(const std::string& codes, QWidget* parent = nullptr);
    void setClipboardWriter(ClipboardWriter writer) { writer_ = std::move(writer); }

protected:
    void onCommand(int command) override;
    void layoutContent() override;

private:
    std::string codes_;
    ClipboardWriter writer_ = putTextOnClipboard;
};

// When "OtpRecover" holds codes: shows them over `owner` (dimmed) and then
// saves the setting empty. False when there was nothing to show.
bool showSaveOtpCodeDialog(QWidget* owner, const std::function<void(CDlgSaveOtpCode&)>& prepare = {});

}  // namespace vt::ui
