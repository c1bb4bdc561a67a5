// The orchestrator's upgrade notice as the main window shows it.
#pragma once

class QWidget;

namespace vt::ui {

// The last notice the query found, in the notice dialog over `owner` (flag 1
// after a 502, 0 for the periodic query). False when it has ended and so is
// not shown.
bool showOrchestratorNotice(QWidget* owner, int flag);

}  // namespace vt::ui
