// CLayerDlg: the dimming overlay the login and main windows lay over
// themselves while a modal prompt is open: black at alpha 114 of 255,
// rounded like the window, covering the owner whenever it is shown and
// following the owner's size.
//
// It is a child of the owner rather than a separate layered window: it then
// covers the owner on every platform (Wayland does not let a program place
// its own top-level windows) and looks the same.
#pragma once

#include <QWidget>

namespace vt::ui {

class CLayerDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1373;
    static constexpr int kAlpha = 114;

    explicit CLayerDlg(QWidget* owner);

    // Moves over the owner's whole area and raises itself.
    void cover();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vt::ui
