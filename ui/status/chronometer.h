// CChronometer: the elapsed connection time of the main window. Holds the
// connection start (seconds since 1970) and paints its own text; its timer
// ticks every second while the connection is up.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "ui/status/elapsed_time.h"

class QTimer;

namespace vt::ui {

class CChronometer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 1000;

    explicit CChronometer(QWidget* parent = nullptr);

    // The connection came up at `startSeconds`: logs "Start:" with the time,
    // shows 00:00:00 and starts ticking.
    void start(int64_t startSeconds);
    // The connection left the connected state: the ticking stops.
    void stop();
    // One tick of the timer (platform clock's calendar time): the first
    // logs "Now:" with the time; a clock set back restarts from 0.
    void tick();

    QString text() const { return text_; }
    int64_t startSeconds() const { return clock_.startSeconds(); }
    QTimer* timer() const { return timer_; }
    void setTextColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElapsedClock clock_;
    QString text_;
    QColor color_;
    QTimer* timer_;
};

// "%F %T" of a time in seconds since 1970, local time.
std::string localDateTime(int64_t seconds);

}  // namespace vt::ui
