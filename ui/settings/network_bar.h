// CDlgToolbar: the network-problem bar. The main window makes it on first
// use when a failed connection finds the window hidden or minimised, and
// keeps it while it lives. It stands at the bottom right of the work area
// with a title, three pieces of advice and "Retry", hides itself after 30
// seconds, and "Retry" animates dots while the main window retries (the
// window sends its reconnect request, message 1040, on retryRequested()).
// Closing only hides it.
#pragma once

#include <QRect>
#include <QString>
#include <QTimer>

#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class CImageButton;

// The bar's top-left corner: its right edge 10 pixels left of the work
// area's right edge, its bottom 10 pixels above the work area's bottom.
QPoint networkBarPosition(const QRect& workArea, const QSize& size);
// The Retry text's next dot: `base` again once it ends with "...".
QString nextRetryText(const QString& current, const QString& base);

class CDlgToolbar final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1105;
    static constexpr int kRetryId = 1422;
    static constexpr int kHideTimerMs = 30000;  // timer 10020
    static constexpr int kDotTimerMs = 400;     // timer 10021

    explicit CDlgToolbar(QWidget* parent = nullptr);

    // Shows the bar in its corner of `workArea` (the primary screen's when
    // empty), in front, Retry enabled, the hide timer started. False when it
    // was already visible (nothing changes then).
    bool showBar(QRect workArea = {});
    // Retry back to rest: dots stopped, its text, enabled.
    void resetRetry();
    // A connection succeeded: hidden, dots stopped.
    void connectionSucceeded();

    CImageButton* retryButton() const { return retry_; }
    bool retryAnimating() const { return dots_.isActive(); }

signals:
    void retryRequested();

protected:
    void onCommand(int command) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();

    CImageButton* retry_ = nullptr;
    QTimer hide_;
    QTimer dots_;
};

}  // namespace vt::ui
