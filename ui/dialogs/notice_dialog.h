// CDlgOrchUpgradeNotice: the orchestrator's maintenance notice (title,
// read-only text with its bold and blue parts, one OK button "I Know").
//
// Threads: GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "updates/notices.h"
#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class NoticePresenter;
class CImageButton;
class CRichEditHideCursor;

// Shows the notice dialog modally over `owner` (dimmed by its overlay),
// `flag` 1 after a 502, 0 at login, and once it is closed saves the
// notice's id as "UpgradeNoteId" so that it is not announced again.
void showNoticeDialog(QWidget* owner, const OrchNotice& notice, int flag);

// The login window's reaction to the notice results of message 1026:
// 24550 shows the last notice (flag 0); 24549 shows it with flag 1, unless
// it has ended (endTime earlier than currentTime); 4000 shows nothing. The
// text to show in the top prompt afterwards: 1631 for an ended notice,
// 1238 for 4000, else empty. Other codes: nothing, empty text.
QString handleNoticeResult(QWidget* owner, int64_t code);

class CDlgOrchUpgradeNotice final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 598;
    static constexpr int kTitleId = 1399;
    static constexpr int kTextId = 1069;

    // Whichever way it ends, the notice's id is saved as "UpgradeNoteId".
    CDlgOrchUpgradeNotice(const OrchNotice& notice, int flag, QWidget* parent = nullptr);
    ~CDlgOrchUpgradeNotice() override;

    const NoticePresenter& presenter() const { return *presenter_; }
    CImageButton* okButton() const { return ok_; }
    CRichEditHideCursor* textControl() const { return text_; }

protected:
    void onCommand(int command) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    std::unique_ptr<NoticePresenter> presenter_;
    CImageButton* ok_ = nullptr;
    CRichEditHideCursor* text_ = nullptr;
};

}  // namespace vt::ui
