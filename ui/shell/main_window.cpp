#include "ui/shell/main_window.h"

#include "core/client_log.h"

namespace vt::ui {

CMainDlg::CMainDlg(QWidget* parent)
    : CSkinDialog(kDialogId, kStyleMain, kCaptionClose | kCaptionMinimize | kCaptionAbout, parent)
{
    setWindowTitle(QStringLiteral("Veltrane"));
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
