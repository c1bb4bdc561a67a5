// CRotateStatic: a spinner picture. It fills its area with a solid colour
// and draws its image turned about the control's centre (the image at the
// left edge, vertically centred, before turning). Each tick of its timer
// adds 15 degrees and repaints only this control; owners run it at 180 ms.
#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

namespace vt::ui {

class CRotateStatic : public QWidget {
    Q_OBJECT
public:
    explicit CRotateStatic(QWidget* parent = nullptr);

    // Loads a loose image file of the skin ("loadingsso15.png"); false when
    // neither the file nor the compiled-in artwork has it (nothing is drawn).
    bool setImageFile(const QString& fileName);
    void setImage(const QImage& image);
    QSize imageSize() const { return image_.size(); }
    void setBackgroundColor(const QColor& color);

    void start(int periodMs = 180);
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    void advance();
    int angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QColor background_;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace vt::ui
