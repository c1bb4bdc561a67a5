// CMainDlg: the window of a signed-in user. This is its frame as the shell
// runs it: the skinned window and its reaction to a later start of the
// program. The status, the pages and the tray come with the main window's
// own work.
#pragma once

#include "ui/shell/top_level_window.h"
#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class CMainDlg final : public CSkinDialog, public TopLevelWindow {
    Q_OBJECT
public:
    static constexpr int kDialogId = 102;

    explicit CMainDlg(QWidget* parent = nullptr);

    // Logs "Receive process message", then shows the window normally and
    // brings it to the front.
    void onActivationMessage() override;
};

}  // namespace vt::ui
