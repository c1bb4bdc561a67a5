// The orchestrator's upgrade notice as the main window shows it.
#pragma once

#include <memory>

#include "platform/message_target.h"
#include "platform/thread.h"

class QWidget;

namespace vt::ui {

// The last notice the query found, in the notice dialog over `owner` (flag 1
// after a 502, 0 for the periodic query). False when it has ended and so is
// not shown.
bool showOrchestratorNotice(QWidget* owner, int flag);

// The notice queries of the stored customer on a worker (null when it cannot
// start, logged): after a 502 (answered with message 1031, 24530 or 4000),
// and the periodic one (message 1027 with 24531 when announced), which is
// due when the query time it records is older than the notice interval.
std::unique_ptr<platform::Thread> startNoticeQueryAfter502(platform::MessageTarget* window);
std::unique_ptr<platform::Thread> startPeriodicNoticeQuery(platform::MessageTarget* window);
bool noticeQueryDue();

}  // namespace vt::ui
