// CGradientProgressCtrl: a rounded progress bar. The whole area is a
// rounded bar in the track colour; the done part, (position − lower) /
// (upper − lower) of the width, is a rounded bar with a horizontal
// gradient. Nothing is drawn when the range is empty or the position lies
// outside it. Painted off screen, anti-aliased.
#pragma once

#include <QColor>
#include <QWidget>

#include "ui/widgets/memory_dc.h"

namespace vt::ui {

class CGradientProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    void setRange(int lower, int upper);
    void setPos(int position);
    int pos() const { return position_; }
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    void setRadius(int radius);
    void setTrackColor(const QColor& color);
    void setGradientColors(const QColor& from, const QColor& to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lower_ = 0, upper_ = 100, position_ = 0;
    int radius_ = 4;
    QColor track_, from_, to_;
    CMemoryDC surface_;
};

}  // namespace vt::ui
