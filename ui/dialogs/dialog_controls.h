// Controls the dialogs of this folder share: numbered labels, command
// buttons in the prompt looks, pictures, the read-only note and the
// dialog font by UI language. Each control is named "control-<number>"
// (tests and the screenshots find them by it) and carries a role and an
// accessible name for screen readers.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "ui/prompts/prompt_dialog.h"

class QLabel;

namespace vt::ui {

class CRichEditHideCursor;
class CVCenterStatic;

QString qs(const std::string& text);

// The dialog face for the UI language at `height` × YScale.
QFont dialogFont(const CSkinDialog* dialog, double englishHeight, double chineseHeight, bool bold = false);

CVCenterStatic* addLabel(CSkinDialog* dialog, int controlId, const std::string& text, const QFont& font,
                         uint32_t color, Qt::Alignment alignment = Qt::AlignLeft);
// A button that runs `onCommand(command)` when pressed.
CImageButton* addCommandButton(CSkinDialog* dialog, int command, const std::string& text, ButtonLook look,
                               const std::function<void(int)>& onCommand);
// A picture with a short accessible name.
QLabel* addPicture(CSkinDialog* dialog, int controlId, const QImage& image, const std::string& name);
// Read-only rich text without caret, named for screen readers.
CRichEditHideCursor* addNote(CSkinDialog* dialog, int controlId, const std::string& name);

template <class T>
T* controlOf(const QWidget* dialog, int controlId)
{
    return dialog->findChild<T*>(QStringLiteral("control-%1").arg(controlId));
}

// Describes the controls that Qt and the skin do not (the progress bar).
void installDialogAccessibility();

}  // namespace vt::ui
