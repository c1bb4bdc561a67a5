// CVCenterStatic: a multi-line label whose word-wrapped text is centred
// vertically in its area, drawn without a background.
#pragma once

#include <QColor>
#include <QWidget>

namespace vt::ui {

class CVCenterStatic : public QWidget {
    Q_OBJECT
public:
    explicit CVCenterStatic(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment horizontal);
    // The rectangle the text is drawn in (wrapped height, centred; never
    // above the top edge so that the first lines stay visible).
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace vt::ui
