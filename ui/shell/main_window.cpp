#include "ui/shell/main_window.h"

#include "core/client_log.h"

namespace vt::ui {

CMainDlg::CMainDlg(QWidget* parent)
    : CSkinDialog(kDialogId, kStyleMain, kCaptionClose | kCaptionMinimize | kCaptionAbout, parent)
{
    // The title names the window for the desktop and for screen readers.
    setWindowTitle(QStringLiteral("Veltrane"));
    setAccessibleName(windowTitle());
    resize(dialogSize(400, 231));
}

void CMainDlg::onActivationMessage()
{
    ClientLog::write("Receive process message", LogLevel::Info);
    showNormal();
    raise();
    activateWindow();
}

}  // namespace vt::ui
