/*
 * Shows a connection's elapsed time as a self-painted label. start stores the start second in an
 * ElapsedClock and shows zero; a one-second QTimer then calls tick, which reads the platform wall
 * clock, asks the clock for the text and repaints only when the text changed. stop halts the timer
 * and leaves the last text showing.
 */
#include "ui/status/chronometer.h"

#include <QPainter>
#include <QTimer>
#include <ctime>

#include "core/client_log.h"
#include "core/string_table.h"
#include "platform/clock.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

namespace {

int64_t nowSeconds()
{
    // Whole seconds since the epoch from the platform clock's wall time; any fraction of a second
    // is truncated.
    return std::chrono::duration_cast<std::chrono::seconds>(platform::clock().wallNow().time_since_epoch()).count();
}

}  // namespace

std::string localDateTime(int64_t seconds)
{
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time that localtime_r cannot convert yields an empty string.
    if (!::localtime_r(&when, &local))
        return {};
    char text[32];
    // strftime returns 0 when the text does not fit the 32 bytes, which also yields an empty
    // string.
    const size_t size = std::strftime(text, sizeof text, "%F %T", &local);
    return std::string(text, size);
}

CChronometer::CChronometer(QWidget* parent)
    : QWidget(parent), text_(QStringLiteral("00:00:00")), color_(skinColor(palette::kText)), timer_(new QTimer(this))
{
    timer_->setObjectName(QStringLiteral("timer-1"));
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &CChronometer::tick);
}

void CChronometer::start(int64_t startSeconds)
{
    clock_.start(startSeconds);
    ClientLog::writeDebug("Start: " + localDateTime(startSeconds));
    // The text is set here because the first timeout comes only kTimerMs after start.
    text_ = QString::fromStdString(elapsedText(0, false));
    update();
    timer_->start();
}

void CChronometer::stop() { timer_->stop(); }

void CChronometer::tick()
{
    const int64_t now = nowSeconds();
    const ElapsedClock::Tick result = clock_.tick(now, uiLanguage() == kLangChinese);
    if (result.firstTick)
        ClientLog::writeDebug("Now: " + localDateTime(now));
    const QString text = QString::fromStdString(result.text);
    // A repaint happens only when the shown second actually changes.
    if (text != text_) {
        text_ = text;
        update();
    }
}

void CChronometer::setTextColor(const QColor& color)
{
    color_ = color;
    update();
}

void CChronometer::paintEvent(QPaintEvent*)
{
    // Qt paints widgets into a back buffer: no flicker on each second.
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace vt::ui
