/*
 * Holds a notice and the texts its dialog shows, records the notice as shown on the first close,
 * and maps a result code to the login window's reaction.
 */
#include "ui/dialogs/notice_presenter.h"

#include "core/string_table.h"
#include "ui/dialogs/dialog_texts.h"

namespace vt::ui {

NoticePresenter::NoticePresenter(const OrchNotice& notice, int flag)
    : notice_(notice), content_(BuildNoticeDialog(notice, flag, uiLanguage())), okText_(NumberedText(1370))
{
}

void NoticePresenter::close()
{
    // Repeated closes record the notice only once.
    if (closed_)
        return;
    closed_ = true;
    RememberNoticeShown(notice_);
}

NoticeReaction noticeReaction(int64_t code, const OrchNotice& notice)
{
    NoticeReaction reaction;
    if (code == kNoticeAnnounce) {
        reaction.showDialog = true;
    } else if (code == kNoticeUnavailable) {
        // A notice whose end is earlier than the current time yields only prompt text, no dialog.
        if (notice.endTime < notice.currentTime) {
            reaction.promptText = NumberedText(1631);
        } else {
            reaction.showDialog = true;
            reaction.flag = 1;
        }
    } else if (code == kNoticeNone) {
        reaction.promptText = NumberedText(1238);
    }
    return reaction;
}

}  // namespace vt::ui
