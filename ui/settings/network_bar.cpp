/*
 * Builds and drives the network-problem bar. The constructor makes the title, one label per advice
 * string and the Retry button, wires the hide and dot timers and lays everything out. showBar
 * places the bar and starts the hide timer. A Retry click disables the button, starts the dots and
 * emits retryRequested, and resetRetry or connectionSucceeded stop the dots. layoutContent finds
 * the labels again by object name.
 */
#include "ui/settings/network_bar.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/string_table.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrTitle = 1107;
constexpr uint32_t kStrRetry = 1108;
constexpr uint32_t kStrAdvice[] = {1109, 1110, 1111};
constexpr int kEdgeGap = 10;

QString qtext(uint32_t number) { return QString::fromStdString(NumberedText(number)); }

}  // namespace

QPoint networkBarPosition(const QRect& workArea, const QSize& size)
{
    // right() and bottom() are one pixel inside the edge, hence the +1; a 1920x1040 work area at
    // 0,0 and a 324x119 bar give x = 1919+1-10-324 = 1586 and y = 1039+1-10-119 = 911.
    return QPoint(workArea.right() + 1 - kEdgeGap - size.width(), workArea.bottom() + 1 - kEdgeGap - size.height());
}

QString nextRetryText(const QString& current, const QString& base)
{
    // With base "Retry" this cycles "Retry", "Retry.", "Retry..", "Retry..." and then "Retry"
    // again.
    return current.endsWith(QStringLiteral("...")) ? base : current + QLatin1Char('.');
}

CDlgToolbar::CDlgToolbar(QWidget* parent) : CSkinDialog(kDialogId, 2, kCaptionClose, parent)
{
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAccessibleName(qtext(kStrTitle));
    setFixedSize(dialogSize(324, 119));

    auto* title = new CVCenterStatic(this);
    title->setObjectName(QStringLiteral("title"));
    title->setText(qtext(kStrTitle));
    QFont font = title->font();
    font.setPixelSize(uiLanguage() == kLangChinese ? py(20) : py(22));
    title->setFont(font);
    for (const uint32_t number : kStrAdvice) {
        auto* advice = new CVCenterStatic(this);
        // The string number goes into the object name so layoutContent can find each label again.
        advice->setObjectName(QStringLiteral("advice%1").arg(number));
        advice->setText(qtext(number));
    }
    retry_ = new CImageButton(qtext(kStrRetry), this, kRetryId);
    retry_->setAccessibleName(qtext(kStrRetry));
    styleButton(retry_, ButtonLook::Secondary, skinScale());
    connect(retry_, &QPushButton::clicked, this, [this] { onCommand(kRetryId); });

    hide_.setSingleShot(true);
    hide_.setInterval(kHideTimerMs);
    connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
    dots_.setInterval(kDotTimerMs);
    connect(&dots_, &QTimer::timeout, this, [this] {
        retry_->setText(nextRetryText(retry_->text(), qtext(kStrRetry)));
    });
    layoutContent();
}

bool CDlgToolbar::showBar(QRect workArea)
{
    if (isVisible())
        return false;
    if (workArea.isEmpty()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            workArea = screen->availableGeometry();
    }
    move(networkBarPosition(workArea, size()));
    show();
    raise();
    activateWindow();
    // Retry is re-enabled here, but any running dot animation is left to resetRetry or
    // connectionSucceeded.
    retry_->setEnabled(true);
    hide_.start();
    return true;
}

void CDlgToolbar::resetRetry()
{
    dots_.stop();
    retry_->setText(qtext(kStrRetry));
    retry_->setEnabled(true);
}

void CDlgToolbar::connectionSucceeded()
{
    dots_.stop();
    hide();
}

void CDlgToolbar::onCommand(int command)
{
    if (command == kRetryId) {
        retry_->setEnabled(false);
        // The button stays disabled until resetRetry or the next showBar, and the dots run until
        // resetRetry or connectionSucceeded.
        dots_.start();
        emit retryRequested();
        return;
    }
    if (command == 2) {  // the close button only hides the bar
        hide();
        return;
    }
    CSkinDialog::onCommand(command);
}

void CDlgToolbar::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    layoutContent();
}

void CDlgToolbar::layoutContent()
{
    const int left = px(24);
    const int width = this->width() - 2 * left;
    if (auto* title = findChild<CVCenterStatic*>(QStringLiteral("title")))
        title->setGeometry(left, py(28), width, py(36));
    int y = py(72);
    for (const uint32_t number : kStrAdvice) {
        if (auto* advice = findChild<CVCenterStatic*>(QStringLiteral("advice%1").arg(number)))
            advice->setGeometry(left, y, width, py(22));
        // The pitch advances even when a label is not found, so the other advice lines keep their
        // places.
        y += py(24);
    }
    // Retry is pinned to the bottom right, 90 wide, with its top 44 above the bottom edge.
    retry_->setGeometry(this->width() - left - px(90), height() - py(44), px(90), py(30));
}

}  // namespace vt::ui
