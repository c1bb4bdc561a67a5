#include "ui/main/main_notice.h"

#include "ui/dialogs/notice_dialog.h"
#include "updates/notices.h"

namespace vt::ui {

bool showOrchestratorNotice(QWidget* owner, int flag)
{
    const OrchNotice notice = LastNotice();
    if (notice.endTime != 0 && notice.endTime < notice.currentTime)
        return false;
    showNoticeDialog(owner, notice, flag);
    return true;
}

}  // namespace vt::ui
