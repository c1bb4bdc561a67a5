/*
 * Connects the main window to the notice module: the queries are started with the stored customer
 * id and host serial, and the last notice found is shown.
 */
#include "ui/main/main_notice.h"

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "ui/dialogs/notice_dialog.h"
#include "ui/main/main_port.h"
#include "updates/notices.h"

namespace vt::ui {

bool showOrchestratorNotice(QWidget* owner, int flag)
{
    const OrchNotice notice = LastNotice();
    // An endTime of 0 means the notice never ends; for example, endTime 100 with currentTime 150
    // is not shown.
    if (notice.endTime != 0 && notice.endTime < notice.currentTime)
        return false;
    showNoticeDialog(owner, notice, flag);
    return true;
}

std::unique_ptr<platform::Thread> startNoticeQueryAfter502(platform::MessageTarget* window)
{
    return StartNoticeQuery(settings().readProtectedString("CustomerId"), HostFacts::GetSerial(), window,
                            kMsgActionResult, 24530);
}

std::unique_ptr<platform::Thread> startPeriodicNoticeQuery(platform::MessageTarget* window)
{
    return StartPeriodicNoticeQuery(settings().readProtectedString("CustomerId"), HostFacts::GetSerial(), window);
}

bool noticeQueryDue() { return NoticeQueryDue(); }

}  // namespace vt::ui
