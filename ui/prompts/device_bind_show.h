// CDlgDeviceBindShow: this device must be bound to the account before it
// may sign in. Shows the account and the device identification; OK puts
// both on the clipboard (for the administrator) and closes, a clipboard
// failure is logged and the notice stays open.
#pragma once

#include <QString>

#include "ui/prompts/clipboard_text.h"
#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgDeviceBindShow final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 528;
    static constexpr int kNoticeId = 1427;
    static constexpr int kDeviceId = 1428;
    static constexpr int kUserId = 1105;

    CDlgDeviceBindShow(const QString& userName, const QString& deviceId, QWidget* parent = nullptr);

    // "<user>\r\n<device>\r\n": what OK puts on the clipboard.
    QString clipboardText() const;
    // Tests replace the system clipboard.
    void setClipboardWriter(ClipboardWriter writer) { writer_ = std::move(writer); }

protected:
    void onCommand(int command) override;
    void layoutContent() override;

private:
    QString userName_;
    QString deviceId_;
    ClipboardWriter writer_ = putTextOnClipboard;
};

}  // namespace vt::ui
