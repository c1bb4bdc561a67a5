// CDlgTopPrompt: the status strip at the top of the login and main windows
// that reports a short text with an icon by kind (error, success, warning,
// plain). Success and plain texts close by themselves after 4 s; a new text
// replaces the open one. A text wider than two thirds of the owner breaks
// once into two lines (prompt_rules.h); the strip never grows wider than its
// owner (a text without a break point then wraps inside it). An owner with
// pictures at the sides of its top (the login window's logo) keeps the strip
// clear of them: a side clearance narrows the strip's area, and a text wider
// than that area breaks in the same place.
//
// The strip is a child of its owner window, so it moves with it on every
// platform. TopPromptHost is what an owner keeps: it knows whether a strip
// is open (the handle clears itself when the strip closes).
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/skin_dialog.h"

class QLabel;
class QTimer;

namespace vt::ui {

class CVCenterStatic;

class CDlgTopPrompt final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 406;
    static constexpr int kPictureId = 1082;
    static constexpr int kTextId = 1083;

    // Deletes itself when closed.
    CDlgTopPrompt(QWidget* owner, const QString& text, int kind, int ownerKind);

    int kind() const { return kind_; }
    int ownerKind() const { return ownerKind_; }
    QString text() const { return text_; }
    // The text as laid out: one line, or two joined by "\n".
    QString shownText() const;
    QColor textColor() const;
    bool hasIcon() const;
    // Kinds 1 and 3: timer 10019 runs and closes the strip.
    QTimer* autoCloseTimer() const { return autoClose_; }

    // Sizes the strip to its text and centres it 10 pixels below the top
    // of its owner (owners call it again when they are resized).
    void layoutOverOwner();
    // Pixels at each side of the owner that the strip leaves free (0: the
    // strip may take the owner's width less its top offset at each side).
    void setSideClearance(int pixels);

protected:
    void onCommand(int command) override;

private:
    QString text_;
    int kind_;
    int ownerKind_;
    int sideClearance_ = 0;
    QLabel* picture_ = nullptr;
    CVCenterStatic* label_ = nullptr;
    QTimer* autoClose_ = nullptr;
};

class TopPromptHost {
public:
    static constexpr int kOwnerLogin = 0;
    static constexpr int kOwnerMain = 1;

    TopPromptHost(QWidget* owner, int ownerKind) : owner_(owner), ownerKind_(ownerKind) {}
    ~TopPromptHost() { close(); }
    TopPromptHost(const TopPromptHost&) = delete;
    TopPromptHost& operator=(const TopPromptHost&) = delete;

    // Closes an open strip first, then shows this text.
    CDlgTopPrompt* show(const QString& text, int kind);
    // The numbered text; a number without a text shows nothing (and closes
    // nothing).
    CDlgTopPrompt* show(uint32_t stringNumber, int kind);
    void close();
    void recentre();
    // Kept for every later strip and applied to the open one.
    void setSideClearance(int pixels);

    // The open strip, or null (a closed strip waits for its deletion).
    CDlgTopPrompt* current() const { return prompt_ && !prompt_->isHidden() ? prompt_.data() : nullptr; }
    bool isOpen() const { return current() != nullptr; }

private:
    QWidget* owner_;
    int ownerKind_;
    int sideClearance_ = 0;
    QPointer<CDlgTopPrompt> prompt_;
};

}  // namespace vt::ui
