// CImageEdit: the skinned edit box. A placeholder in #C0C0C0 while the box
// is empty and unfocused (drawn over the box: text() stays the real text,
// so a box showing its placeholder reads as empty), an optional password
// character, a rounded outline that turns to the focus colour, a left
// padding and an optional inner icon (one image unfocused, one focused).
//
// Notifications go to the owner through the signal notify(message, first,
// second), with the window-message numbers the owners' handlers are keyed
// by. The signal is emitted at once, in this order, from the box's own
// event; owners that want the posted (queued) behaviour connect with
// Qt::QueuedConnection.
//   1041  text changed in a normal box             (0, 0)
//   1042  text changed in a password box           (0, 0)
//   1044  after either: (control id, 1 has text / 3 empty)
//   1044  backspace in an empty box                (control id, 2)
//   1055  the clickable inner icon at the right    (control id, 0)
#pragma once

#include <QColor>
#include <QImage>
#include <QLineEdit>

#include "ui/widgets/skin_scale.h"

namespace vt::ui {

inline constexpr int kMsgEditChanged = 1041;
inline constexpr int kMsgPasswordChanged = 1042;
inline constexpr int kMsgEditState = 1044;
inline constexpr int kMsgEditIconClicked = 1055;
inline constexpr int kEditHasText = 1;
inline constexpr int kEditBackspaceWhenEmpty = 2;
inline constexpr int kEditEmpty = 3;

class CImageEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CImageEdit(QWidget* parent = nullptr, int controlId = 0);

    int controlId() const { return controlId_; }
    void setControlId(int id) { controlId_ = id; }

    // Also the box's accessible name while its owner has not given one.
    void setPlaceholder(const QString& text);
    QString placeholder() const { return placeholder_; }
    bool isShowingPlaceholder() const;

    // A non-null character makes this a password box showing that
    // character for each typed one; QChar() makes it a normal box.
    void setPasswordChar(QChar character);
    QChar passwordChar() const { return passwordChar_; }
    bool isPasswordBox() const { return !passwordChar_.isNull(); }

    void setBackgroundColor(const QColor& color);
    void setOutlineColor(const QColor& color);
    // An invalid colour switches the focus outline off (the outline keeps
    // its colour while focused).
    void setFocusOutlineColor(const QColor& color);
    void setTextColor(const QColor& color);
    void setCornerDiameter(int diameter);
    void setLeftPadding(int pixels);
    // Inner icon of `side` logical pixels at the right edge (or the left),
    // vertically centred; a clickable icon at the right posts 1055.
    void setInnerIcon(const QImage& normal, const QImage& focused, int side, bool atRight = true,
                      bool clickable = false);
    QRect innerIconRect() const;

signals:
    void notify(int message, int first, int second);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTextChanged(const QString& text);
    void updateMargins();
    QRect textArea() const;

    SkinScale scale_;
    int controlId_ = 0;
    QString placeholder_;
    QChar passwordChar_;
    QColor background_, outline_, focusOutline_, text_;
    int diameter_ = 7;
    int leftPadding_ = 0;
    QImage icon_, iconFocused_;
    int iconSide_ = 0;
    bool iconAtRight_ = true;
    bool iconClickable_ = false;
};

}  // namespace vt::ui
