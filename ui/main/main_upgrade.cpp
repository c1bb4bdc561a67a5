/*
 * CMainUpgrade drives the main window's repeated upgrade check and its upgrade button. check()
 * runs CheckForUpgrade on a worker, which answers through the shared QtMessageTarget. onOffer()
 * takes that answer: offer() hands it to CUpgradeHandover within the limits of hooks_,
 * showOutcome() updates the button, and the single-shot next_ timer schedules the following check.
 * openLastOffer() replays the last stored result as a manual offer.
 */
#include "ui/main/main_upgrade.h"

#include <QTimer>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "ui/dialogs/upgrade_handover.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/shell/qt_message_target.h"
#include "ui/widgets/image_button.h"
#include "updates/upgrade_check.h"

namespace vt::ui {

namespace {
constexpr uint32_t kStrUpgradeTo = 234;   // %s the new version
constexpr uint32_t kStrLatest = 1242;
constexpr uint32_t kStrCheckFailed = 1291;
}  // namespace

CMainUpgrade::CMainUpgrade(QWidget* window, CImageButton* button, std::shared_ptr<QtMessageTarget> target)
    : QObject(window), window_(window), button_(button), target_(std::move(target)),
      handover_(new CUpgradeHandover(window)), next_(new QTimer(this))
{
    next_->setSingleShot(true);
    connect(next_, &QTimer::timeout, this, &CMainUpgrade::check);
    connect(handover_, &CUpgradeHandover::installerStarted, this, &CMainUpgrade::installerStarted);
    connect(handover_, &CUpgradeHandover::installerFailed, this, [this](const QString& message) {
        emit prompt(message, kPromptError);
        emit installerFailed();
    });
    // The button stays disabled and hidden until the first answer arrives.
    button_->setEnabled(false);
    button_->hide();
}

// A check still running goes on alone; its message target stays alive and
// drops the offer once the window's handlers are gone.
CMainUpgrade::~CMainUpgrade() = default;

void CMainUpgrade::check()
{
    // Nothing starts while a check still runs or when checks are disabled.
    if (checking() || UpgradeCheckDisabled())
        return;
    UpgradeRequest request;
    request.authUrl = settings().readProtectedString("AuthUrl");
    HostFacts::GetClientVersion(request.clientVersion);
    request.customerId = settings().readProtectedString("CustomerId");
    request.fromMainWindow = true;
    // The worker's lambda holds its own shared pointer, so the target outlives the window while
    // the check runs.
    std::shared_ptr<QtMessageTarget> target = target_;
    request.window = target.get();
    uint32_t error = 0;
    worker_ = platform::threads().start(
        "upgrade check", [request, target]() -> uint32_t { return CheckForUpgrade(request); }, error);
    if (!worker_)
        ClientLog::write(format("Failed to start the upgrade check, error code %u", error), LogLevel::Error);
}

void CMainUpgrade::onOffer(platform::Message& message)
{
    const auto* offer = std::any_cast<UpgradeOffer>(&message.payload);
    // A nonzero first parameter, or a payload that is not an UpgradeOffer, counts as a failed
    // check: the button reads "check failed" and the next try comes in 600 minutes.
    if (message.wparam != 0 || !offer) {
        showOutcome(false, false, {});
        scheduleNext(600);
        return;
    }
    // The local pointer named offer hides the member function, so the call needs this->.
    this->offer(*offer);
    showOutcome(true, offer->info.newer, offer->info.newVersion);
    // The server's checking period sets the next check; a period of 0 schedules none.
    scheduleNext(offer->info.checkingPeriod);
}

void CMainUpgrade::offer(const UpgradeOffer& offer)
{
    // With no dialogAllowed hook the dialog is always allowed. When the hook refuses, the offer is
    // answered with 0 and nothing else happens.
    if (hooks_.dialogAllowed && !hooks_.dialogAllowed()) {
        offer.reply(0);
        return;
    }
    const bool force = offer.info.force;
    // beforeDialog is run through the handover's callback, so it runs only when the handover calls
    // it.
    const CUpgradeHandover::Answer answer = handover_->handleUpgradeOffer(&offer, [this, force] {
        if (hooks_.beforeDialog)
            hooks_.beforeDialog(force);
    });
    if (hooks_.indicator)
        hooks_.indicator(answer.available, answer.notSkipped);
    if (answer.choice != 0 && hooks_.chosen)
        hooks_.chosen(answer.choice, force);
    // The zero-delay timer fires only after control returns to the event loop.
    if (answer.startInstallerTimer)
        QTimer::singleShot(0, this, &CMainUpgrade::installerReady);  // after the offer was answered
    if (!answer.message.isEmpty())
        emit prompt(answer.message, kPromptError);
}

void CMainUpgrade::startInstaller() { handover_->startInstaller(); }

void CMainUpgrade::openLastOffer()
{
    const std::optional<UpgradeInfo> last = LastUpgradeResult();
    if (!last)
        return;
    UpgradeOffer offer;
    offer.info = *last;
    // Marked manual because the user asked for it.
    offer.info.manual = true;
    this->offer(offer);
}

void CMainUpgrade::showOutcome(bool replied, bool newer, const std::string& version)
{
    QString caption;
    if (newer)
        caption = QString::fromStdString(NumberedTextFormat(kStrUpgradeTo, version.c_str()));
    else
        caption = QString::fromStdString(NumberedText(replied ? kStrLatest : kStrCheckFailed));
    button_->setText(caption);
    button_->setAccessibleName(caption);
    // Dark text for a newer version and grey otherwise; only a newer version makes the button
    // badged and clickable.
    button_->setTextColor(newer ? QColor(0x35, 0x40, 0x52) : QColor(0xB6, 0xB6, 0xB6));
    button_->setBadge(newer);
    button_->setEnabled(newer);
    button_->show();
}

void CMainUpgrade::scheduleNext(uint32_t minutes)
{
    // The delay is capped at one day: for example, 2000 minutes becomes 1440 × 60 000 = 86 400 000
    // ms. A zero period or disabled checks leave the timer stopped.
    if (UpgradeCheckDisabled() || minutes == 0)
        return;
    next_->start(static_cast<int>(std::min<uint32_t>(minutes, 24 * 60)) * 60 * 1000);
}

}  // namespace vt::ui
