// CRichEditHideCursor: read-only rich text for notes. The text can be
// selected and copied but the caret is never shown.
#pragma once

#include <QTextEdit>

namespace vt::ui {

class CRichEditHideCursor : public QTextEdit {
    Q_OBJECT
public:
    explicit CRichEditHideCursor(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void hideCaret();
};

}  // namespace vt::ui
