// CImageButtonAnim: a CImageButton that shows an image turning about its
// own centre (a "working" mark inside a button). Each tick of its timer
// adds 15 degrees; owners run the timer at 180 ms.
#pragma once

#include <QImage>
#include <QTimer>

#include "ui/widgets/image_button.h"

namespace vt::ui {

class CImageButtonAnim : public CImageButton {
    Q_OBJECT
public:
    explicit CImageButtonAnim(QWidget* parent = nullptr, int commandId = 0);

    // The image and the logical size it is drawn at (its natural size in
    // device pixels when `size` is empty).
    void setAnimImage(const QImage& image, QSize size = {});
    // Draw the image centred instead of at the image position.
    void setImageCentered(bool centered);
    void setShowText(bool show);

    void startAnimation(int periodMs = 180);
    void stopAnimation();
    bool isAnimating() const { return timer_.isActive(); }
    // One tick: 15 more degrees, and a repaint of this button only.
    void advance();
    int angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QSize imageSize_;
    bool centered_ = true;
    bool showText_ = true;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace vt::ui
