// CCustomCheckbox: the skin's tick box. A white square with a 1-pixel
// #D4DFEB outline and, when checked, an anti-aliased tick in
// #0095DA drawn with a 2-pixel pen. A click toggles it and still reaches
// the owner (clicked / toggled signals). The pointer over it is a hand.
// Its text is not drawn (the label beside it shows the words): owners set
// it to the label's text, which names the box for screen readers.
#pragma once

#include <QAbstractButton>

namespace vt::ui {

class CCustomCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CCustomCheckbox(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vt::ui
