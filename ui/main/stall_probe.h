// A measurement of the window thread's responsiveness: with
// VELTRANE_UI_STALL_REPORT naming a file, a 10 ms timer on the GUI thread
// notes the longest gap between two of its ticks, and once a second the
// file is rewritten with "max_gap_ms <n> ticks <n> at_ms <n>" (when the
// longest gap began, after the window was first shown). The idle benchmark of
// the main window reads it; without the variable nothing runs.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace vt::ui {

class StallProbe final : public QObject {
    Q_OBJECT
public:
    static void attachIfRequested(QObject* owner);

private:
    StallProbe(QObject* owner, QString path);
    void tick();

    QString path_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastWrite_ = 0;
    qint64 maxGap_ = 0;
    qint64 maxGapAt_ = 0;  // when the longest gap began, ms after the probe started
    qint64 ticks_ = 0;
};

}  // namespace vt::ui
