/*
 * Measures start-up with an event filter parented to the window. On the window's first paint it
 * prints the time since the given process start, then rejects the window.
 */
#include "ui/shell/first_paint_probe.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace vt::ui {

FirstPaintProbe::FirstPaintProbe(QDialog* window, std::chrono::steady_clock::time_point processStart)
    : QObject(window), window_(window), start_(processStart)
{
    window->installEventFilter(this);
}

void FirstPaintProbe::attachIfRequested(QDialog* window, std::chrono::steady_clock::time_point processStart)
{
    const char* wanted = std::getenv("VELTRANE_EXIT_AFTER_FIRST_PAINT");
    // An empty value counts as unset.
    if (wanted && *wanted)
        new FirstPaintProbe(window, processStart);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (!done_ && watched == window_ && event->type() == QEvent::Paint) {
        // Set before scheduling, so later paints queue no second report.
        done_ = true;
        // Queued: runs once this paint has been drawn.
        QTimer::singleShot(0, window_, [this] {
            const auto elapsed = std::chrono::steady_clock::now() - start_;
            std::printf("first paint after %.1f ms\n",
                        std::chrono::duration<double, std::milli>(elapsed).count());
            std::fflush(stdout);
            window_->reject();
        });
    }
    // The paint always goes on to the window.
    return false;
}

}  // namespace vt::ui
