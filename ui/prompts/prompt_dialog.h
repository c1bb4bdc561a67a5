// The common frame of the small modal prompts: a white skinned dialog
// (style 2) of a template size, a text area and a row of buttons at the
// bottom right. Command 1 ends it with OK, command 2 with cancel.
#pragma once

#include <QString>
#include <vector>

#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class CImageButton;
class CVCenterStatic;

inline constexpr int kCommandOk = 1;

enum class ButtonLook {
    Primary,    // #0095DA fill, white text, corner radius 5
    Secondary,  // white, #D4DFEB outline, #354052 text
};

void styleButton(CImageButton* button, ButtonLook look, const SkinScale& scale);
// The two looks of a primary button that a form enables and disables (the
// login window's "Continue", "Login", "Verify" and the account pages'
// submit buttons): enabled, #0095DA with white text and the hand cursor;
// disabled, #7FCAEC with white text, a near-white outline, no hand cursor,
// and the button itself disabled.
void setPrimaryEnabled(CImageButton* button, bool enabled);

class CPromptDialog : public CSkinDialog {
    Q_OBJECT
public:
    CPromptDialog(int dialogId, int widthDlu, int heightDlu, uint32_t captionButtons, QWidget* parent);

    // The button of a command (1 OK, 2 cancel), or null.
    CImageButton* button(int command) const;
    // The text control of a number, or null.
    CVCenterStatic* textControl(int controlId) const;

protected:
    // Buttons are laid out right to left in the order they are added.
    CImageButton* addButton(int command, const QString& text, ButtonLook look);
    CVCenterStatic* addText(int controlId, const QString& text);
    // The area above the buttons that the dialog's own controls share.
    QRect contentRect() const;
    // Places the dialog's own controls inside contentRect().
    virtual void layoutContent();

    void onCommand(int command) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();

    std::vector<CImageButton*> buttons_;
};

// Runs `prompt` modally with the owner dimmed by its overlay, which is
// hidden again when the prompt returns. The prompt's result.
int execOverOwner(QDialog& prompt, QWidget* owner);

}  // namespace vt::ui
