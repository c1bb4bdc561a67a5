// CImageButton: a self-drawn push button with state images (normal, hover,
// pressed, disabled), a background colour per state, an optional outline,
// rounded corners, gradient fill, underline bar, hover text and badge dot.
// A colour that is transparent (magenta #FF00FF) lets the parent show.
//
// Sizes given to the setters are logical pixels already scaled by the
// owner; the defaults (corner 8, underline 2, badge 5 inset 2) are scaled
// by the button's own screen scale. The focus rectangle shows only when the
// focus came from the keyboard. The space key does not press it; Return
// and Enter press it while it has the focus (it is not an auto-default
// button: with the focus elsewhere Enter reaches the dialog's default).
#pragma once

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QVector>

#include "ui/widgets/skin_scale.h"

namespace vt::ui {

class CImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr, int commandId = 0);
    CImageButton(const QString& text, QWidget* parent, int commandId = 0);

    int commandId() const { return commandId_; }
    void setCommandId(int id) { commandId_ = id; }
    const SkinScale& skinScale() const { return scale_; }

    // State images. AddIcon appends icon resource `number`, replaceIcon
    // replaces image 0; both throw CPlkException for a number that no image
    // set knows. Images are drawn sized to the button unless an image size
    // is set.
    void AddIcon(int number);
    void replaceIcon(int number);
    void addStateImage(const QImage& image);
    void replaceStateImage(const QImage& image);
    void clearStateImages();
    int stateImageCount() const { return static_cast<int>(images_.size()); }
    void setUseStateImages(bool use);
    void setStateImageSize(QSize size);
    void setImagePosition(QPoint position);

    void setForcePressed(bool forced);
    bool forcePressed() const { return forced_; }
    void setStateColors(const QColor& normal, const QColor& hover, const QColor& pressed, const QColor& disabled);
    QColor stateColor(int state) const;
    void setOutlineColor(const QColor& color);
    void setRounded(bool rounded, int diameter);
    void setGradient(bool on, const QColor& left, const QColor& right);
    // An invalid colour returns to the system's button text colour.
    void setTextColor(const QColor& color);
    // Single-line texts are also centred vertically; multi-line texts wrap.
    void setTextAlignment(Qt::Alignment horizontal, bool singleLine = true);
    void setTextOffset(QPoint offset);
    void setHoverText(const QString& text);
    void setUnderline(bool on, int height, const QColor& color);
    void setUnderlineGradient(const QColor& left, const QColor& right);
    void setBadge(bool shown);
    void setBadge(bool shown, int diameter, int inset, const QColor& color);
    void setHandCursor(bool hand);

    // State number of the look drawn now (0 normal, 1 hover, 2 pressed, 3 disabled).
    int currentState() const;
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

    void paintBackground(QPainter& painter, int state);
    void paintText(QPainter& painter, int state);
    QString shownText() const;
    QColor textColorFor(int state) const;

    // Everything a subclass may draw with.
    struct Look {
        QColor colors[4];
        QColor outline;
        bool rounded = false;
        int diameter = 8;
        bool gradient = false;
        QColor gradientLeft{0, 0, 0}, gradientRight{0, 0, 0};
        QColor textColor;  // invalid: system colour
        Qt::Alignment alignment = Qt::AlignHCenter;
        bool singleLine = true;
        QPoint textOffset;
        QPoint imagePosition;
        QSize imageSize;  // empty: the button's size
        bool underline = false;
        int underlineHeight = 2;
        QColor underlineColor;
        QColor underlineLeft, underlineRight;  // valid: gradient bar
        bool badge = false;
        int badgeDiameter = 5;
        int badgeInset = 2;
        QColor badgeColor{0xFF, 0xB4, 0x1F};
    };
    Look look_;
    QString hoverText_;

private:
    void init();

    SkinScale scale_;
    int commandId_ = 0;
    QVector<QImage> images_;
    bool useImages_ = true;
    bool forced_ = false;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

}  // namespace vt::ui
