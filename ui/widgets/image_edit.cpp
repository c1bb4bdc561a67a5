/*
 * A QLineEdit drawn as a skinned rounded box. paintEvent fills the background, lets QLineEdit draw
 * the text, selection and caret on top, and then draws the outline, the inner icon and, when the
 * box is empty and unfocused, the placeholder. The inner icon and the left padding are kept clear
 * of the text through the text margins, which updateMargins recomputes whenever the padding, the
 * icon or the size changes. Text changes, backspace in an empty box and clicks on a clickable icon
 * are reported through notify, and password characters come from a proxy style shared per
 * character.
 */
#include "ui/widgets/image_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>

#include "ui/widgets/skin_paint.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

// The password character is a style hint in Qt: one small proxy style per
// character, shared by every box and owned by the application.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar character) : character_(character) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // A mask delay of 0 turns each typed character into the password character at once, with
        // no moment in clear.
        if (hint == SH_LineEdit_PasswordCharacter)
            return character_.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar character_;
};

QStyle* passwordStyle(QChar character)
{
    // Holds one style per character, created on first request and owned by qApp, so asking twice
    // for the same character returns the same style.
    static QHash<char16_t, QStyle*> styles;
    auto found = styles.find(character.unicode());
    if (found != styles.end())
        return found.value();
    auto* style = new PasswordCharStyle(character);
    style->setParent(qApp);
    styles.insert(character.unicode(), style);
    return style;
}

// QLineEdit keeps 2 pixels between its margins and the text.
constexpr int kLineEditInnerMargin = 2;

}  // namespace

CImageEdit::CImageEdit(QWidget* parent, int controlId) : QLineEdit(parent), controlId_(controlId)
{
    scale_ = skinScaleFor(parent);
    background_ = skinColor(palette::kLightBackground);
    outline_ = skinColor(palette::kOutline);
    focusOutline_ = skinColor(palette::kBrandBlue);
    text_ = skinColor(palette::kText);
    // Clamped to at least 1 so a small scale never gives a zero diameter; a diameter of 7 gives a
    // corner radius of 3.5.
    diameter_ = std::max(1, scale_.px(7));
    setFrame(false);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colors = palette();
    // A transparent base lets the rounded background painted in paintEvent show through
    // QLineEdit's own drawing.
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, text_);
    setPalette(colors);
    connect(this, &QLineEdit::textChanged, this, &CImageEdit::onTextChanged);
}

void CImageEdit::setPlaceholder(const QString& text)
{
    // Screen readers know the box by what it asks for, unless its owner
    // named it (a label beside it, for instance).
    if (accessibleName().isEmpty() || accessibleName() == placeholder_)
        setAccessibleName(text);
    placeholder_ = text;
    update();
}

bool CImageEdit::isShowingPlaceholder() const
{
    // Focus hides the placeholder even in an empty box; focusInEvent and focusOutEvent repaint so
    // the box follows this.
    return !placeholder_.isEmpty() && text().isEmpty() && !hasFocus();
}

void CImageEdit::setPasswordChar(QChar character)
{
    passwordChar_ = character;
    // A null character restores normal echo and the application-wide style, which drops the shared
    // password style.
    if (character.isNull()) {
        setEchoMode(QLineEdit::Normal);
        setStyle(QApplication::style());
    } else {
        setStyle(passwordStyle(character));
        setEchoMode(QLineEdit::Password);
    }
    update();
}

void CImageEdit::setBackgroundColor(const QColor& color)
{
    background_ = color;
    update();
}

void CImageEdit::setOutlineColor(const QColor& color)
{
    outline_ = color;
    update();
}

void CImageEdit::setFocusOutlineColor(const QColor& color)
{
    focusOutline_ = color;
    update();
}

void CImageEdit::setTextColor(const QColor& color)
{
    text_ = color;
    // The text colour goes into the palette because QLineEdit draws the text itself with the
    // palette's Text role.
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

void CImageEdit::setCornerDiameter(int diameter)
{
    diameter_ = diameter;
    update();
}

void CImageEdit::setLeftPadding(int pixels)
{
    leftPadding_ = pixels;
    updateMargins();
}

void CImageEdit::setInnerIcon(const QImage& normal, const QImage& focused, int side, bool atRight, bool clickable)
{
    icon_ = normal;
    // A null focused image falls back to the normal one, so the focused look always has an image
    // to draw.
    iconFocused_ = focused.isNull() ? normal : focused;
    iconSide_ = side;
    iconAtRight_ = atRight;
    // Only a right-hand icon can be clickable; a left icon passes every click on to the edit.
    iconClickable_ = clickable && atRight;
    updateMargins();
}

QRect CImageEdit::innerIconRect() const
{
    if (iconSide_ <= 0 || icon_.isNull())
        return {};
    // Uses the same gap as updateMargins, so the icon sits in the room reserved there. With width
    // 200, height 28, side 16 and a gap of 4, the icon is placed at (180, 6).
    const int gap = std::max(leftPadding_, scale_.px(4));
    const int x = iconAtRight_ ? width() - gap - iconSide_ : gap;
    return QRect(x, (height() - iconSide_) / 2, iconSide_, iconSide_);
}

void CImageEdit::updateMargins()
{
    const int gap = std::max(leftPadding_, scale_.px(4));
    // An icon of side 16 with a gap of 4 reserves 20 pixels on its side; with no icon nothing is
    // reserved and only the left padding remains.
    const int iconRoom = iconSide_ > 0 && !icon_.isNull() ? iconSide_ + gap : 0;
    if (iconAtRight_)
        setTextMargins(leftPadding_, 0, iconRoom, 0);
    else
        setTextMargins(iconRoom + leftPadding_, 0, 0, 0);
    update();
}

QRect CImageEdit::textArea() const
{
    const QMargins margins = textMargins();
    // Adds QLineEdit's own 2-pixel inner margin so the placeholder starts where typed text would:
    // a left margin of 8 puts it at x 10.
    return rect().adjusted(margins.left() + kLineEditInnerMargin, margins.top(),
                           -(margins.right() + kLineEditInnerMargin), -margins.bottom());
}

void CImageEdit::onTextChanged(const QString& text)
{
    // Each change emits two signals: first the kind of box, then the empty-or-not state keyed by
    // the control id.
    emit notify(isPasswordBox() ? kMsgPasswordChanged : kMsgEditChanged, 0, 0);
    emit notify(kMsgEditState, controlId_, text.isEmpty() ? kEditEmpty : kEditHasText);
}

void CImageEdit::paintEvent(QPaintEvent* event)
{
    // Inset by half a pixel so the 1-pixel outline lands on whole pixels instead of being split
    // across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = diameter_ / 2.0;
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(box, radius, radius);
    }
    QLineEdit::paintEvent(event);  // text, selection and caret

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focusLook = hasFocus() && focusOutline_.isValid();
    painter.setPen(QPen(focusLook ? focusOutline_ : outline_, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);

    if (const QRect iconRect = innerIconRect(); !iconRect.isEmpty())
        drawImageScaled(painter, iconRect, hasFocus() ? iconFocused_ : icon_);

    if (isShowingPlaceholder()) {
        painter.setPen(skinColor(palette::kPlaceholder));
        painter.setFont(font());
        const QRect area = textArea();
        // The placeholder is elided to the text area, so a long hint stops short of the margins
        // reserved for the icon.
        const QString shown = fontMetrics().elidedText(placeholder_, Qt::ElideRight, area.width());
        painter.drawText(area, static_cast<int>(Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask)) |
                                   Qt::TextSingleLine,
                         shown);
    }
}

void CImageEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    update();  // the placeholder goes away
}

void CImageEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    update();  // the placeholder comes back when the box is empty
}

void CImageEdit::keyPressEvent(QKeyEvent* event)
{
    // Reported only when there is nothing left to delete; QLineEdit still receives the key
    // afterwards.
    if (event->key() == Qt::Key_Backspace && text().isEmpty())
        emit notify(kMsgEditState, controlId_, kEditBackspaceWhenEmpty);
    QLineEdit::keyPressEvent(event);
}

void CImageEdit::mousePressEvent(QMouseEvent* event)
{
    // Any button pressed on the clickable icon is swallowed, so it neither moves the caret nor
    // starts a selection; only the left button reports the click.
    if (iconClickable_ && innerIconRect().contains(event->position().toPoint())) {
        if (event->button() == Qt::LeftButton)
            emit notify(kMsgEditIconClicked, controlId_, 0);
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void CImageEdit::mouseMoveEvent(QMouseEvent* event)
{
    // Over the clickable icon the pointer is the ordinary arrow (border).
    const bool overIcon = iconClickable_ && innerIconRect().contains(event->position().toPoint());
    // Mouse tracking, switched on in the constructor, makes this run on plain hover as well as
    // while dragging.
    setCursor(overIcon ? Qt::ArrowCursor : Qt::IBeamCursor);
    QLineEdit::mouseMoveEvent(event);
}

void CImageEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    updateMargins();
}

}  // namespace vt::ui
