/*
 * Shows the installer download as a skin dialog driven by a DownloadPresenter. A timer every
 * kPollMs asks the presenter for a tick, renders its view (bar position, percentage, cancel
 * visibility) and ends the dialog with the code the tick returns. Of the two public constructors,
 * one makes an HTTP source the dialog owns and the other borrows the caller's; both go through one
 * private constructor. Cancelling ends with the code the presenter's cancel() gives, and Escape
 * and Enter are swallowed.
 */
#include "ui/dialogs/download_dialog.h"

#include <QKeyEvent>
#include <QTimerEvent>

#include "ui/dialogs/dialog_controls.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/download_presenter.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

// The dialog owns this source; ownSource_ is declared before presenter_, so it already exists when
// the presenter is built from it.
CDlgDownloading::CDlgDownloading(const CHttpClient& client, const QString& newVersion, bool force, QWidget* parent)
    : CDlgDownloading(std::make_unique<HttpDownloadSource>(client), nullptr, newVersion, force, parent)
{
}

CDlgDownloading::CDlgDownloading(const DownloadSource& source, const QString& newVersion, bool force,
                                 QWidget* parent)
    : CDlgDownloading(nullptr, &source, newVersion, force, parent)
{
}

// The presenter reads the borrowed source when one is given, otherwise the owned one; a forced
// download gets no caption close button.
CDlgDownloading::CDlgDownloading(std::unique_ptr<DownloadSource> own, const DownloadSource* source,
                                 const QString& newVersion, bool force, QWidget* parent)
    : CSkinDialog(kDialogId, kStylePrompt, force ? 0 : kCaptionClose, parent), ownSource_(std::move(own)),
      presenter_(std::make_unique<DownloadPresenter>(source ? *source : *ownSource_, newVersion.toStdString(), force))
{
    installDialogAccessibility();
    const DownloadView& view = presenter_->view();
    setWindowTitle(qs(view.heading));
    // English: 12 (button, percentage), 13 (note), 13 bold (heading);
    // Chinese: 16, 17, 17 bold.
    setFont(dialogFont(this, 12, 16));
    addLabel(this, kDownloadHeading, view.heading, dialogFont(this, 13, 17, true), palette::kText, Qt::AlignHCenter);
    addLabel(this, kDownloadNote, view.note, dialogFont(this, 13, 17), palette::kText);
    addLabel(this, kDownloadPercent, view.percent, font(), palette::kText, Qt::AlignHCenter);

    // The bar is made by hand rather than through a helper, so it is named with the same pattern
    // controlOf searches for.
    bar_ = new CGradientProgressCtrl(this);
    bar_->setObjectName(QStringLiteral("control-%1").arg(kDownloadBar));
    bar_->setAccessibleName(qs(NumberedText(kStrProgressName)));
    // The range 0 to 100 matches the value range its accessible description reports.
    bar_->setRange(0, 100);
    bar_->setPos(0);
    bar_->setRadius(px(kDownloadBarRadius));
    bar_->setTrackColor(skinColor(kDownloadTrackColor));
    bar_->setGradientColors(skinColor(kDownloadGradientFrom), skinColor(kDownloadGradientTo));

    cancel_ = addCommandButton(this, kDownloadCancel, view.cancel, ButtonLook::Secondary,
                               [this](int id) { onCommand(id); });
    // The presenter decides the visibility; render() applies it again on each poll.
    cancel_->setVisible(view.cancelShown);
    setFixedSize(dialogSize(172, 120));
    layoutControls();
    // The timer starts last, after every control exists, because each poll renders into them.
    timerId_ = startTimer(kPollMs);
}

CDlgDownloading::~CDlgDownloading() = default;

bool CDlgDownloading::cancelledByUser() const { return presenter_->cancelledByUser(); }

QWidget* CDlgDownloading::label(int controlId) const { return controlOf<CVCenterStatic>(this, controlId); }

void CDlgDownloading::poll()
{
    // tick() gives an end code once the download is over and nothing before; the view is rendered
    // either way, so the last position shows before the dialog ends.
    const std::optional<int> end = presenter_->tick();
    render();
    if (!end)
        return;
    // Stopped before done() so the timer does not keep polling after the dialog has ended.
    if (timerId_) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    done(*end);
}

void CDlgDownloading::render()
{
    const DownloadView& view = presenter_->view();
    bar_->setPos(view.position);
    if (auto* percent = controlOf<CVCenterStatic>(this, kDownloadPercent))
        percent->setText(qs(view.percent));
    cancel_->setVisible(view.cancelShown);
}

void CDlgDownloading::onCommand(int command)
{
    // The cancel button and the caption's close button (forced: neither).
    if (command == kDownloadCancel && presenter_->view().closeButton) {
        // The timer is stopped here too, so no poll runs after the user has cancelled.
        if (timerId_) {
            killTimer(timerId_);
            timerId_ = 0;
        }
        // The code the dialog ends with comes from the presenter's cancel().
        done(presenter_->cancel());
    }
}

void CDlgDownloading::reject()
{
    // Going through onCommand applies the same closeButton check, and the base class's reject is
    // never called.
    onCommand(kDownloadCancel);  // a close request of the desktop is the close button
}

void CDlgDownloading::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Consumed here so the base class never handles these keys; every other key goes on to it.
        event->accept();  // neither ends the dialog
        return;
    default:
        CSkinDialog::keyPressEvent(event);
    }
}

void CDlgDownloading::timerEvent(QTimerEvent* event)
{
    // Only the poll timer is handled here; any other timer goes to the base class.
    if (event->timerId() == timerId_) {
        poll();
        return;
    }
    CSkinDialog::timerEvent(event);
}

void CDlgDownloading::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    // The controls are placed again after every resize.
    layoutControls();
}

void CDlgDownloading::layoutControls()
{
    // A control that cannot be found is skipped.
    const auto place = [this](int id, QRect rect) {
        if (QWidget* control = controlOf<QWidget>(this, id))
            control->setGeometry(rect);
    };
    // The rectangles use the same units as dialogSize(172, 120): the bar spans 16 to 156 across
    // and 56 to 63 down, and the 50-wide cancel button at 61 is centred, since 61 + 25 = 86 = 172
    // / 2.
    place(kDownloadHeading, dialogRect(8, 16, 156, 14));
    place(kDownloadNote, dialogRect(16, 32, 140, 20));
    place(kDownloadBar, dialogRect(16, 56, 140, 7));
    place(kDownloadPercent, dialogRect(16, 66, 140, 12));
    place(kDownloadCancel, dialogRect(61, 92, 50, 16));
}

}  // namespace vt::ui
