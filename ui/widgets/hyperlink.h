// CHyperlink: a one-line link label. Its font is the parent dialog's font
// (bold when the parent's weight is above normal), underlined while the
// pointer is over it or it has focus; its colours are the link colours
// (normal, hover, visited). A click or Enter emits activated(address) and
// opens the address in the browser when it is an http or https address.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vt::ui {

class CHyperlink : public QWidget {
    Q_OBJECT
public:
    explicit CHyperlink(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setAddress(const QString& address);
    QString address() const { return address_; }
    void setAlignment(Qt::Alignment horizontal);
    void setLinkColors(const QColor& normal, const QColor& hover, const QColor& visited);
    // Off: only the signal, no browser (the owner handles the address).
    void setOpensAddress(bool opens) { opensAddress_ = opens; }
    bool visited() const { return visited_; }

    // Resizes the label to its text plus 6 pixels above and below, keeping
    // it centred on its old rectangle vertically and/or horizontally.
    void sizeToContent(bool centreVertically, bool centreHorizontally);

    QSize sizeHint() const override;

signals:
    void activated(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont linkFont(bool underlined) const;
    void activate();

    QString text_;
    QString address_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    QColor normal_, hover_, visited_color_;
    bool hovered_ = false;
    bool visited_ = false;
    bool opensAddress_ = true;
};

}  // namespace vt::ui
