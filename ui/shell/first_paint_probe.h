// Start-up measurement: with VELTRANE_EXIT_AFTER_FIRST_PAINT set, the first
// window prints how long the process took to paint it and closes, so that
// the program ends. The start-up benchmark runs the program this way.
#pragma once

#include <QObject>
#include <chrono>

class QDialog;

namespace vt::ui {

class FirstPaintProbe final : public QObject {
    Q_OBJECT
public:
    // Watches `window` when the variable is set; nothing otherwise.
    static void attachIfRequested(QDialog* window, std::chrono::steady_clock::time_point processStart);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintProbe(QDialog* window, std::chrono::steady_clock::time_point processStart);

    QDialog* window_;
    std::chrono::steady_clock::time_point start_;
    bool done_ = false;
};

}  // namespace vt::ui
