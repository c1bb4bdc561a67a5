/*
 * Measures how late a 10 ms precise timer on the owner's thread fires, keeps the longest gap
 * between ticks and, at most once a second, rewrites the report file with it.
 */
#include "ui/main/stall_probe.h"

#include <QFile>
#include <QTimer>
#include <cstdlib>

namespace vt::ui {

namespace {
constexpr int kTickMs = 10;
constexpr qint64 kWriteEveryMs = 1000;
}  // namespace

void StallProbe::attachIfRequested(QObject* owner)
{
    // An unset or empty variable creates no probe.
    const char* path = std::getenv("VELTRANE_UI_STALL_REPORT");
    if (path && *path)
        new StallProbe(owner, QString::fromLocal8Bit(path));
}

StallProbe::StallProbe(QObject* owner, QString path) : QObject(owner), path_(std::move(path))
{
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &StallProbe::tick);
    clock_.start();
    timer->start(kTickMs);
}

void StallProbe::tick()
{
    const qint64 now = clock_.elapsed();
    // The first tick only sets last_; ticks at 10 and 260 ms record a 250 ms gap beginning at 10.
    if (ticks_++ > 0 && now - last_ > maxGap_) {
        maxGap_ = now - last_;
        maxGapAt_ = last_;
    }
    last_ = now;
    if (now - lastWrite_ < kWriteEveryMs)
        return;
    lastWrite_ = now;
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("max_gap_ms %1 ticks %2 at_ms %3\n").arg(maxGap_).arg(ticks_).arg(maxGapAt_).toUtf8());
}

}  // namespace vt::ui
