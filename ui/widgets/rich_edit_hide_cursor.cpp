/*
 * A read-only QTextEdit that keeps text selection and link clicks but draws no caret. hideCaret
 * sets the cursor width to zero. It runs again after every mouse press and release and every focus
 * gain, once QTextEdit has handled them, and on every text, selection or cursor change.
 */
#include "ui/widgets/rich_edit_hide_cursor.h"

namespace vt::ui {

CRichEditHideCursor::CRichEditHideCursor(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    hideCaret();
    // Every change the control reports leaves the caret hidden.
    connect(this, &QTextEdit::textChanged, this, &CRichEditHideCursor::hideCaret);
    connect(this, &QTextEdit::selectionChanged, this, &CRichEditHideCursor::hideCaret);
    connect(this, &QTextEdit::cursorPositionChanged, this, &CRichEditHideCursor::hideCaret);
}

void CRichEditHideCursor::hideCaret() { setCursorWidth(0); }

void CRichEditHideCursor::mousePressEvent(QMouseEvent* event)
{
    QTextEdit::mousePressEvent(event);
    hideCaret();
}

void CRichEditHideCursor::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    hideCaret();
}

void CRichEditHideCursor::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    hideCaret();
}

}  // namespace vt::ui
