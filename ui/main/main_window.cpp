/*
 * Builds the main window and serves as the presenter's MainWindowPort. The constructor creates the
 * sidebar, the five pages and their controls. It then wires the tray, the upgrade helper and the
 * message target into a MainPresenter, which is created last. Button clicks, timer ticks, caption
 * actions and worker messages all reach the presenter, except the upgrade button and upgrade
 * message, which go to CMainUpgrade. The presenter answers through render() and the prompt, tray,
 * rate, timer and dialog methods here. closing_ lets the final close through, and every earlier
 * close request is handed to the presenter.
 */
#include "ui/main/main_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "updates/customer_logo.h"
#include "updates/privacy.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "session/disconnect.h"
#include "session/heartbeat.h"
#include "ui/dialogs/otp_recover_dialog.h"
#include "connection/connect_status.h"
#include "ui/account/password_reset_ok.h"
#include "ui/main/main_presenter.h"
#include "ui/main/main_notice.h"
#include "ui/main/main_tray.h"
#include "ui/main/main_upgrade.h"
#include "ui/main/stall_probe.h"
#include "ui/prompts/change_pass_sure.h"
#include "ui/prompts/check_result.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/prompts/stop_prompt.h"
#include "ui/settings/switch_account.h"
#include "ui/status/chronometer.h"
#include "ui/status/timeline_view.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_accessible.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/super_list.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrVersion = 230;  // %s the version
constexpr QColor kBlue{0x00, 0x95, 0xDA};
constexpr QColor kLine{0xD4, 0xDF, 0xEB};
constexpr QColor kText{0x35, 0x40, 0x52};

// Converts a numbered string from the table through NumberedText, so every number passed here
// (176, 1114, 1115, 346, look.buttonString) is a string-table key, not literal text.
QString text(uint32_t number) { return QString::fromStdString(NumberedText(number)); }

// A customisable logo ("pelko-round.png", "logo.png" with the density
// suffix): the customer's file when "SupportCustomLogo" is set and the file
// is in the customer's logo folder, else the skin's.
QImage logoImage(std::string_view base, int density)
{
    // The density suffix is added before either lookup, so the customer's folder must hold the
    // same density-named file as the skin.
    const std::string name = densityFileName(base, density);
    // The setting defaults to 0, so without it the customer folder is never consulted.
    if (settings().readInt("SupportCustomLogo", 0) != 0) {
        const std::filesystem::path folder = CustomerLogoFolder(settings().readProtectedString("CustomerId"));
        // An empty folder path for this customer id falls through to the skin image.
        if (!folder.empty()) {
            const QImage custom(QString::fromStdString((folder / name).string()));
            // A missing or undecodable file gives a null QImage, which also falls through to the
            // skin image.
            if (!custom.isNull())
                return custom;
        }
    }
    return skinLooseImage(QString::fromStdString(name));
}

}  // namespace

// Uses the real services factory; the other constructor takes any factory so different services
// can be injected.
CMainDlg::CMainDlg(QWidget* parent)
    : CMainDlg([](const std::shared_ptr<platform::MessageTarget>& target) { return MainServices::real(target); },
               parent)
{
}

// The custom deleter defers destruction of the message target to its thread's event loop
// (deleteLater). The last shared owner, possibly the upgrade check's worker, can therefore release
// it without deleting it in place.
CMainDlg::CMainDlg(std::function<MainServices(const std::shared_ptr<platform::MessageTarget>&)> makeServices,
                   QWidget* parent)
    : CSkinDialog(kDialogId, kStyleMain, kCaptionClose | kCaptionMinimize | kCaptionAbout, parent),
      topPrompt_(this, TopPromptHost::kOwnerMain),
      messages_(new QtMessageTarget, [](QtMessageTarget* target) { target->deleteLater(); })
{
    // The title names the window for the desktop and for screen readers.
    setWindowTitle(QStringLiteral("Veltrane"));
    setAccessibleName(windowTitle());
    resize(dialogSize(400, 231));
    // These lambdas dereference presenter_, which is set only at the end of the constructor; the
    // tray icon is added in showEvent, after the presenter exists.
    tray_ = new CMainTray(this);
    connect(tray_, &CMainTray::restoreRequested, this, [this] { presenter_->onTrayRestore(); });
    connect(tray_, &CMainTray::quitRequested, this, [this] { presenter_->onTrayQuit(); });
    // Must run before the upgrade helper is made, because the helper is given the upgrade button
    // looked up in buttons_.
    createControls();
    // A null factory leaves every service empty; the fallbacks below then fill runInstaller and
    // checkUpgrade from the upgrade helper.
    MainServices services = makeServices ? makeServices(messages_) : MainServices{};
    // The restart runs once the window has closed and the shell has let the
    // single-instance handles go.
    services.relaunchAfterClose = [this](const std::vector<std::string>& arguments) { relaunch_ = arguments; };
    upgrade_ = new CMainUpgrade(this, buttons_[CMainUpgrade::kButtonId], messages_);
    connect(upgrade_, &CMainUpgrade::prompt, this,
            [this](const QString& shown, int kind) { showPrompt(shown.toStdString(), kind); });
    connect(upgrade_, &CMainUpgrade::installerReady, this, [this] { presenter_->onInstallerReady(); });
    connect(upgrade_, &CMainUpgrade::installerStarted, this, [this] { presenter_->onInstallerStarted(); });
    connect(upgrade_, &CMainUpgrade::installerFailed, this, [this] { presenter_->onInstallerFailed(); });
    // An injected runInstaller wins; only an empty one is routed to the upgrade helper, and
    // checkUpgrade below follows the same rule.
    if (!services.runInstaller)
        services.runInstaller = [this] { upgrade_->startInstaller(); };
    CMainUpgrade::Hooks upgradeHooks;
    // The hooks reach presenter_ when called, not when built, so they must not fire before the
    // presenter is created below.
    upgradeHooks.dialogAllowed = [this] { return presenter_->upgradeDialogAllowed(); };
    upgradeHooks.beforeDialog = [this](bool force) { presenter_->beforeUpgradeDialog(force); };
    upgradeHooks.chosen = [this](int choice, bool force) { presenter_->onUpgradeChoice(choice, force); };
    // The update indicator: the about caption button's badge.
    upgradeHooks.indicator = [this](bool available, bool notSkipped) {
        // If the skin has no about caption button, the indicator is dropped. The badge shows only
        // when a newer version exists and has not been skipped.
        if (CImageButton* about = captionButton(kCaptionAbout))
            about->setBadge(available && notSkipped);
    };
    upgrade_->setHooks(std::move(upgradeHooks));
    if (!services.checkUpgrade)
        services.checkUpgrade = [this] { upgrade_->check(); };
    // The presenter gets this window as its port and the completed services. Anything above that
    // calls presenter_ must not run before this point.
    presenter_ = std::make_unique<MainPresenter>(static_cast<MainWindowPort&>(*this), std::move(services));
    // Handlers are registered only now, because each dereferences presenter_ or upgrade_.
    connectMessages();
}

// Detaches the log so no record is posted to the dying window, then stops every timer so no tick
// reaches the presenter. Finally it destroys the presenter before the member widgets and message
// target go.
CMainDlg::~CMainDlg()
{
    ClientLog::detachMainWindow();
    for (QTimer* timer : timers_)
        timer->stop();
    presenter_.reset();
}

void CMainDlg::createControls()
{
    QLabel* roundLogo = addLabel({}, QStringLiteral("Logo"), this);
    // layoutControls finds this label by object name and centres it on its pixmap size.
    roundLogo->setObjectName(QStringLiteral("logo1002"));
    roundLogo->setPixmap(QPixmap::fromImage(logoImage("pelko-round.png", density())));
    // The user name is read once, at construction.
    userName_ = addLabel(QString::fromStdString(settings().readProtectedString("Username")), {}, this);
    userName_->setAlignment(Qt::AlignCenter);
    userName_->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    // This order matches the y positions and command lists in layoutControls and render, where the
    // index is also the page number for the first four pages.
    const struct {
        int command;
        const char* caption;
    } sidebar[] = {{kCmdPageStatus, "Connection"},
                   {kCmdPageSettings, "Settings"},
                   {kCmdPageLog, "Log"},
                   {kCmdPageAccount, "Account"}};
    for (const auto& entry : sidebar) {
        CImageButton* button = addButton(entry.command, QString::fromUtf8(entry.caption), this);
        button->setStateColors(kBlue, QColor(0x1A, 0xA3, 0xE2), QColor(0x00, 0x7C, 0xB6), kBlue);
        button->setTextColor(Qt::white);
    }
    title_ = addLabel({}, {}, this);
    title_->setStyleSheet(QStringLiteral("color: #354052; font-weight: bold;"));

    // All five pages start hidden; render() shows only the one matching look.page.
    for (int page = 0; page < 5; ++page) {
        pages_[page] = new QWidget(this);
        pages_[page]->hide();
    }
    // Page 0: the connect button, the rates, the elapsed time.
    QWidget* status = pages_[kPageStatus];
    // The picture across the lower part of page 0, under a #D4DFEB line.
    QLabel* picture = addLabel({}, QStringLiteral("Picture"), status);
    // The object names given to page-0 controls are how layoutControls finds them with findChild.
    picture->setObjectName(QStringLiteral("picture1015"));
    picture->setPixmap(QPixmap::fromImage(skinLooseImage(QString::fromStdString(densityFileName("anim.png", density())))));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* line = new QFrame(status);
    line->setObjectName(QStringLiteral("line0"));
    line->setStyleSheet(QStringLiteral("background: #D4DFEB;"));
    QLabel* wideLogo = addLabel({}, QStringLiteral("Logo"), status);
    wideLogo->setObjectName(QStringLiteral("logo1000"));
    wideLogo->setPixmap(QPixmap::fromImage(logoImage("logo.png", density())));
    CImageButton* connectButton = addButton(kCmdConnect, text(176), status);
    connectButton->setRounded(true, px(8));
    // 1011/1012 are the sent value and unit, and 1008/1009 the received value and unit. showRates
    // and showNoRates rely on each unit id being its value id + 1. The value labels get the larger
    // font.
    for (int id : {1011, 1012, 1008, 1009}) {
        QLabel* label = addLabel(QStringLiteral("--"), {}, status);
        label->setStyleSheet(id == 1011 || id == 1008 ? QStringLiteral("color: #354052; font-size: 16pt;")
                                                      : QStringLiteral("color: #7F8FA4;"));
        rateLabels_.insert(id, label);
    }
    rateLabels_[1011]->setAccessibleName(QStringLiteral("Rate sent"));
    rateLabels_[1008]->setAccessibleName(QStringLiteral("Rate received"));
    clockIcon_ = addLabel({}, QStringLiteral("Clock"), status);
    clockIcon_->setPixmap(QPixmap::fromImage(skinPng(1045)));
    chronometer_ = new CChronometer(status);
    chronometer_->setAccessibleName(QStringLiteral("Elapsed time"));
    chronometer_->setTextColor(kText);
    // Occupies the rate labels' area; render shows either this label or the rates, never both.
    trafficLabel_ = addLabel(QStringLiteral("Running in\nTraffic Control Mode"), {}, status);
    trafficLabel_->hide();
    clockIcon_->hide();
    chronometer_->hide();

    // Page 1: the settings page's slot.
    settingsMissing_ = addLabel(QStringLiteral("The settings page is not implemented yet"), {}, pages_[kPageSettings]);

    // Page 2: the log timeline.
    list_ = new CSuperListCtrl(pages_[kPageLog]);
    list_->setAccessibleName(QStringLiteral("Log"));
    CImageButton* viewAll = addButton(kCmdViewAll, QStringLiteral("View All"), pages_[kPageLog]);
    viewAll->setTextColor(kBlue);
    // The timeline view owns the filling of list_ and the behaviour of the View All button.
    timeline_ = new CTimelineView(list_, viewAll, &topPrompt_, this);

    // Page 3: the account panel.
    for (const auto& [command, caption] :
         {std::pair{kCmdSwitchAccount, "Switch Account"}, std::pair{kCmdQuit, "Quit application"}}) {
        CImageButton* button = addButton(command, QString::fromUtf8(caption), pages_[kPageAccount]);
        styleButton(button, ButtonLook::Secondary, skinScale());
    }

    // Page 4: about.
    std::string version;
    // The version comes back through the output parameter and fills the %s of kStrVersion.
    HostFacts::GetClientVersion(version);
    addLabel(QString::fromStdString(NumberedTextFormat(kStrVersion, version.c_str())), {}, pages_[kPageAbout]);
    addLabel(QString::fromUtf8(MainPresenter::kProduct), {}, pages_[kPageAbout]);
    // The policy site's two pages, opened in the browser.
    const uint32_t language = uiLanguage();
    // The numbers are string keys for the link captions; the addresses depend on the UI language.
    const std::pair<uint32_t, std::string> links[] = {{1115, UserAgreementUrl(language)},
                                                      {346, PrivacyPolicyUrl(language)}};
    for (const auto& [number, address] : links) {
        auto* link = new CHyperlink(pages_[kPageAbout]);
        link->setText(text(number));
        link->setAccessibleName(text(number));
        link->setAddress(QString::fromStdString(address));
        link->setLinkColors(kBlue, kBlue, kBlue);
        // Order matters: layoutControls places links_[0], then andLabel_, then links_[1] on one
        // line.
        links_.push_back(link);
    }
    andLabel_ = addLabel(text(1114), {}, pages_[kPageAbout]);
    // layoutControls runs last because it positions every control created above without null
    // checks.
    addButton(CMainUpgrade::kButtonId, QStringLiteral("Upgrade"), pages_[kPageAbout]);    layoutControls();
}

CImageButton* CMainDlg::addButton(int command, const QString& caption, QWidget* parent)
{
    // Every button is registered by its command in buttons_, and its click goes through runCommand
    // to onCommand.
    auto* button = new CImageButton(caption, parent, command);
    button->setAccessibleName(caption);
    button->setHandCursor(true);
    connect(button, &QPushButton::clicked, this, [this, command] { runCommand(command); });
    buttons_.insert(command, button);
    return button;
}

QLabel* CMainDlg::addLabel(const QString& caption, const QString& accessibleName, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    // An empty accessible name falls back to the caption, so the label text doubles as the
    // screen-reader name.
    label->setAccessibleName(accessibleName.isEmpty() ? caption : accessibleName);
    return label;
}

void CMainDlg::layoutControls()
{
    // Coordinates are template units that dialogRect scales to the current density.
    userName_->setGeometry(dialogRect(0, 59, 114, 12));
    const int sidebarY[] = {94, 123, 152, 181};
    const int sidebarCommands[] = {kCmdPageStatus, kCmdPageSettings, kCmdPageLog, kCmdPageAccount};
    for (int i = 0; i < 4; ++i)
        buttons_[sidebarCommands[i]]->setGeometry(dialogRect(0, sidebarY[i], 114, 29));
    title_->setGeometry(dialogRect(127, 7, 150, 12));
    // The page area starts at (114, 26). inPage subtracts that so template window coordinates can
    // be reused for page children; for example, the connect button at (312, 99) lands at (198, 73)
    // before scaling.
    const QRect area = dialogRect(114, 26, 286, 205);
    for (QWidget* page : pages_)
        page->setGeometry(area);
    // Page positions are the template's, relative to the page area.
    auto inPage = [this](int x, int y, int w, int h) { return dialogRect(x - 114, y - 26, w, h); };
    buttons_[kCmdConnect]->setGeometry(inPage(312, 99, 73, 20));
    rateLabels_[1008]->setGeometry(inPage(152, 92, 70, 17));
    rateLabels_[1009]->setGeometry(inPage(160, 110, 40, 11));
    rateLabels_[1011]->setGeometry(inPage(225, 92, 70, 17));
    rateLabels_[1012]->setGeometry(inPage(233, 110, 40, 11));
    clockIcon_->setGeometry(inPage(144, 128, 15, 13));
    chronometer_->setGeometry(inPage(164, 130, 72, 10));
    trafficLabel_->setGeometry(inPage(144, 95, 145, 30));
    settingsMissing_->setGeometry(inPage(127, 40, 260, 14));
    buttons_[kCmdViewAll]->setGeometry(inPage(325, 29, 64, 12));
    list_->setGeometry(inPage(123, 44, 265, 174));
    buttons_[kCmdSwitchAccount]->setGeometry(inPage(189, 54, 133, 18));
    buttons_[kCmdQuit]->setGeometry(inPage(189, 92, 133, 18));
    // Relies on the version and product labels being the first two QLabel children created on the
    // about page.
    const QList<QLabel*> about = pages_[kPageAbout]->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (about.size() >= 2) {
        about[0]->setGeometry(inPage(181, 81, 150, 10));
        about[1]->setGeometry(inPage(181, 96, 150, 14));
    }
    buttons_[CMainUpgrade::kButtonId]->setGeometry(inPage(181, 116, 150, 14));
    // The two links and "and" on one line.
    int x = inPage(181, 150, 1, 1).left();
    const int y = inPage(181, 150, 1, 1).top();
    for (QWidget* piece : {static_cast<QWidget*>(links_[0]), static_cast<QWidget*>(andLabel_),
                           static_cast<QWidget*>(links_[1])}) {
        const QSize size = piece->sizeHint();
        piece->setGeometry(x, y, size.width(), size.height());
        x += size.width() + px(4);
    }
    // Centred horizontally in the sidebar band 0..114, with its top at template y 24.
    if (QLabel* round = findChild<QLabel*>(QStringLiteral("logo1002"))) {
        const QSize size = round->pixmap().size();
        const QRect band = dialogRect(0, 24, 114, 32);
        round->setGeometry(band.center().x() - size.width() / 2, band.top(), size.width(), size.height());
    }
    // Page 0: the line at y = 120 × YScale and the picture from x = 171 ×
    // XScale at 65 % of the client height, both to the right edge.
    const QPoint pageOrigin = pages_[kPageStatus]->geometry().topLeft();
    // These positions are computed in window coordinates and then shifted by the page origin,
    // because the controls are children of page 0.
    if (auto* line = pages_[kPageStatus]->findChild<QFrame*>(QStringLiteral("line0")))
        line->setGeometry(QRect(QPoint(px(171), py(120)) - pageOrigin, QPoint(width() - px(2), py(120)) - pageOrigin));
    if (QLabel* picture = pages_[kPageStatus]->findChild<QLabel*>(QStringLiteral("picture1015"))) {
        // For example, a client height of 300 puts the picture's top at 195 in window coordinates,
        // with height 300 − 195 − py(2). lower() keeps it beneath the other page-0 controls.
        const QPoint at = QPoint(px(171), height() * 65 / 100) - pageOrigin;
        picture->setGeometry(at.x(), at.y(), width() - px(171) - px(2), height() - height() * 65 / 100 - py(2));
        picture->lower();
    }
    if (QLabel* wide = pages_[kPageStatus]->findChild<QLabel*>(QStringLiteral("logo1000")))
        wide->setGeometry(QRect(inPage(152, 28, 1, 1).topLeft(), wide->pixmap().size()));
}

void CMainDlg::connectMessages()
{
    QtMessageTarget& target = *messages_;
    // A pointer any_cast returns null on a type mismatch, so a payload of another type, or none,
    // gives an empty string instead of throwing.
    auto textOf = [](const platform::Message& message) {
        if (const auto* text = std::any_cast<std::string>(&message.payload))
            return *text;
        return std::string();
    };
    auto valueOf = [](const platform::Message& message) -> int64_t {
        // Likewise, a missing or non-int64_t payload gives 0.
        if (const auto* value = std::any_cast<int64_t>(&message.payload))
            return *value;
        return 0;
    };
    target.on(kMsgLogRecord, [this, textOf](platform::Message& m) { presenter_->onLogRecord(textOf(m)); });
    target.on(kMsgConnectionStatus, [this, textOf, valueOf](platform::Message& m) {
        presenter_->onConnectionStatus(m.wparam, textOf(m), valueOf(m));
    });
    target.on(kMsgHeartbeatEvent, [this, textOf, valueOf](platform::Message& m) {
        presenter_->onHeartbeatEvent(m.wparam, textOf(m), valueOf(m));
    });
    target.on(kMsgActionResult, [this](platform::Message& m) { presenter_->onActionResult(m.wparam); });
    target.on(kMsgConnectionEnded, [this](platform::Message& m) { presenter_->onConnectionEnded(m.wparam); });
    target.on(kMsgLeaveRestart, [this](platform::Message& m) { presenter_->onLeaveRestart(m.wparam); });
    target.on(kMsgHotspotState, [this](platform::Message& m) { presenter_->onHotspot(m.wparam); });
    target.on(kMsgNetworkChange, [this](platform::Message& m) { presenter_->onNetworkChange(m.wparam); });
    target.on(kMsgRetryRequest, [this](platform::Message&) { presenter_->onConnectCommand(); });
    target.on(kMsgDiagnosisResult, [this](platform::Message& m) { presenter_->onDiagnosisResult(m.wparam); });
    // The upgrade offer goes to the helper rather than the presenter; the helper's handling is
    // what the checking worker waits on.
    target.on(kMsgUpgradeOffer, [this](platform::Message& m) { upgrade_->onOffer(m); });
    target.on(kMsgDialWatchdog, [this](platform::Message& m) { presenter_->onDialWatchdog(m.wparam); });
    target.on(kMsgConnectAttemptEnded, [this](platform::Message&) { presenter_->onConnectAttemptEnded(); });
}

void CMainDlg::showEvent(QShowEvent* event)
{
    CSkinDialog::showEvent(event);
    // showEvent repeats on every restore, so initialised_ limits the one-time start to the first
    // show.
    if (initialised_)
        return;
    initialised_ = true;
    // Records logged before the window existed come first, in order.
    ClientLog::attachMainWindow(messages_.get());
    tray_->add(presenter_->tray());
    presenter_->initialise();
    StallProbe::attachIfRequested(this);
    raise();
    activateWindow();
}

void CMainDlg::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    // Keeps the top prompt centred after every resize.
    topPrompt_.recentre();
}

void CMainDlg::paintBackgroundExtras(QPainter& painter, QSize size)
{
    // The divider under the page title (control 1414).
    const QRect divider = dialogRect(126, 24, 273, 2);
    painter.setPen(kLine);
    painter.drawLine(divider.left(), divider.top(), size.width() - px(2), divider.top());
}

// The single entry point for every button made by addButton.
void CMainDlg::runCommand(int command) { onCommand(command); }

void CMainDlg::onCommand(int command)
{
    switch (command) {
    case kCmdClose:
        presenter_->onCloseCaption();
        return;
    case kCmdPageStatus:
        presenter_->onPage(kPageStatus);
        return;
    case kCmdPageSettings:
        presenter_->onPage(kPageSettings);
        return;
    case kCmdPageLog:
        presenter_->onPage(kPageLog);
        return;
    case kCmdPageAccount:
        presenter_->onPage(kPageAccount);
        return;
    case kCmdAbout:
        presenter_->onPage(kPageAbout);
        return;
    case kCmdConnect:
        presenter_->onConnectCommand();
        return;
    case kCmdViewAll:
        timeline_->viewAll();
        return;
    case kCmdSwitchAccount:
        presenter_->onSwitchAccount();
        return;
    case kCmdQuit:
        presenter_->onQuit();
        return;
    case CMainUpgrade::kButtonId:
        upgrade_->openLastOffer();
        return;
    default:
        // Commands not handled above, such as the other caption buttons, go to the base dialog.
        CSkinDialog::onCommand(command);
        return;
    }
}

// Escape and other rejects are treated like the close caption, so the dialog never ends through
// reject on its own.
void CMainDlg::reject() { presenter_->onCloseCaption(); }

void CMainDlg::closeEvent(QCloseEvent* event)
{
    // Only closeWindow sets closing_. Before that, every close is refused and left to the
    // presenter.
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    presenter_->onCloseRequest();
}

void CMainDlg::onActivationMessage()
{
    ClientLog::write("Receive process message", LogLevel::Info);
    // Brings the window back when another start of the program signals this one.
    bringToFront();
}

void CMainDlg::setSettingsPage(QWidget* page)
{
    // A null page keeps the current one. Otherwise the previous settings page is deleted and the
    // placeholder label hidden.
    if (!page)
        return;
    delete settingsPage_;
    settingsPage_ = page;
    page->setParent(pages_[kPageSettings]);
    page->setGeometry(pages_[kPageSettings]->rect());
    settingsMissing_->hide();
    page->show();
}

// ----- MainWindowPort --------------------------------------------------------

void CMainDlg::render(const MainLook& look)
{
    // Every call applies the whole look. look.page indexes pages_ and kTitles, so it must be 0..4.
    for (int page = 0; page < 5; ++page)
        pages_[page]->setVisible(page == look.page);
    const int sidebar[] = {kCmdPageStatus, kCmdPageSettings, kCmdPageLog, kCmdPageAccount};
    // The about page (4) leaves every sidebar button unpressed.
    for (int page = 0; page < 4; ++page)
        buttons_[sidebar[page]]->setForcePressed(page == look.page);
    static const char* const kTitles[] = {"", "Settings", "Log", "Account", "About"};
    title_->setText(QString::fromUtf8(kTitles[look.page]));
    if (CImageButton* about = captionButton(kCaptionAbout))
        about->setVisible(look.aboutShown);

    CImageButton* button = buttons_[kCmdConnect];
    const QString caption = text(look.buttonString);
    // For example, caption "Connecting" with dots 2 shows "Connecting..".
    button->setText(caption + QString(look.dots, QLatin1Char('.')));
    // The accessible name leaves out the dots and is re-announced only when the caption itself
    // changes, so the moving dots do not flood screen readers.
    if (button->accessibleName() != caption) {
        button->setAccessibleName(caption);
        notifyAccessibleNameChanged(button);
    }
    // buttonLook 1 selects the light outlined look; any other value selects the blue gradient
    // look.
    if (look.buttonLook == 1) {
        button->setGradient(false, kBlue, kBlue);
        button->setStateColors(QColor(0xEB, 0xF3, 0xF9), QColor(0xE1, 0xEC, 0xF5), QColor(0xD4, 0xE4, 0xF1),
                               QColor(0xEB, 0xF3, 0xF9));
        button->setOutlineColor(QColor(0xB2, 0xB8, 0xBB));
        button->setTextColor(QColor(0x34, 0x3A, 0x40));
    } else {
        button->setGradient(true, kBlue, QColor(0x33, 0xAA, 0xE1));
        button->setStateColors(kBlue, QColor(0x1A, 0xA3, 0xE2), QColor(0x00, 0x7C, 0xB6), QColor(0x7F, 0xCA, 0xEC));
        button->setOutlineColor(kBlue);
        button->setTextColor(Qt::white);
    }
    button->setEnabled(look.buttonEnabled);
    for (int id : {1011, 1012, 1008, 1009})
        rateLabels_[id]->setVisible(!look.trafficControl);
    trafficLabel_->setVisible(look.trafficControl);
    clockIcon_->setVisible(look.clockShown);
    chronometer_->setVisible(look.clockShown);
    // Compared before shown_ is overwritten, so connectedChanged fires only on a transition into
    // or out of Connected.
    const bool wasConnected = shown_.state == MainState::Connected;
    shown_ = look;
    // Repaints the background extras after the look changes.
    update();
    if (wasConnected != (look.state == MainState::Connected))
        emit connectedChanged(look.state == MainState::Connected);
}

void CMainDlg::showPrompt(const std::string& shown, int kind)
{
    topPrompt_.show(QString::fromStdString(shown), kind);
}

void CMainDlg::closePrompt() { topPrompt_.close(); }

bool CMainDlg::promptShows(const std::string& shown) const
{
    const CDlgTopPrompt* prompt = topPrompt_.current();
    // True only when the current top prompt shows exactly this text.
    return prompt && prompt->text() == QString::fromStdString(shown);
}

void CMainDlg::startTimer(int id, int periodMs)
{
    // Timers are created lazily per id and then reused. Starting one that is already running
    // restarts it with the new period.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            presenter_->onTimer(id);
            // A second after the start: recovery codes a sign-in brought are shown once.
            if (id == kTimerStart)
                showSaveOtpCodeDialog(this);
        });
    }
    timer->start(periodMs);
}

void CMainDlg::stopTimer(int id)
{
    // value() with a default does not insert an entry for an unknown id, unlike the operator[] in
    // startTimer.
    if (QTimer* timer = timers_.value(id, nullptr))
        timer->stop();
}

bool CMainDlg::timerRunning(int id) const
{
    const QTimer* timer = timers_.value(id, nullptr);
    return timer && timer->isActive();
}

void CMainDlg::showRates(const RateDisplay& rates)
{
    // first is the sent rate and second the received rate; each value label's unit is in the label
    // with the next id.
    const std::pair<int, const RateText*> values[] = {{1011, &rates.first}, {1008, &rates.second}};
    for (const auto& [id, rate] : values) {
        rateLabels_[id]->setText(QString::fromStdString(rate->value));
        rateLabels_[id + 1]->setText(QString::fromStdString(rate->unit));
        rateLabels_[id + 1]->setAccessibleName(rateLabels_[id + 1]->text());
        const QString name = (id == 1011 ? QStringLiteral("Rate sent ") : QStringLiteral("Rate received ")) +
                             QString::fromStdString(rate->value + " " + rate->unit);
        // The combined name is announced only when it changes.
        if (rateLabels_[id]->accessibleName() != name) {
            rateLabels_[id]->setAccessibleName(name);
            notifyAccessibleNameChanged(rateLabels_[id]);
        }
    }
}

void CMainDlg::showNoRates()
{
    // Resets both rates to the placeholder and announces each one on every call, changed or not.
    for (int id : {1011, 1008}) {
        rateLabels_[id]->setText(QStringLiteral("--"));
        rateLabels_[id + 1]->setText(QStringLiteral("Kbps"));
        rateLabels_[id]->setAccessibleName((id == 1011 ? QStringLiteral("Rate sent") : QStringLiteral("Rate received")) +
                                           QStringLiteral(" --"));
        notifyAccessibleNameChanged(rateLabels_[id]);
    }
}

void CMainDlg::startChronometer(int64_t startSeconds) { chronometer_->start(startSeconds); }

void CMainDlg::stopChronometer() { chronometer_->stop(); }

void CMainDlg::setTray(const TrayLook& look) { tray_->set(look); }

void CMainDlg::showBalloon(const std::string& shown) { tray_->showBalloon(shown); }

void CMainDlg::hideBalloon() { tray_->hideBalloon(); }

void CMainDlg::removeTray() { tray_->remove(); }

int CMainDlg::runModal(QDialog& prompt)
{
    // modal_ lets dismissPrompts reject the open dialog. It tracks one level only: a nested
    // runModal would overwrite it and then clear it.
    modal_ = &prompt;
    const int result = execOverOwner(prompt, this);
    modal_ = nullptr;
    return result;
}

bool CMainDlg::confirmStop(int form)
{
    CDlgStopPrompt prompt(form, this);
    return runModal(prompt) == QDialog::Accepted;
}

bool CMainDlg::confirmSwitchAccount()
{
    CCDlgSwitchAccount prompt(this);
    return runModal(prompt) == QDialog::Accepted;
}

void CMainDlg::dismissPrompts()
{
    if (modal_)
        modal_->reject();
    topPrompt_.close();
    closeCheckResult();
}

void CMainDlg::showPasswordChanged()
{
    CDlgChangePassSure prompt(this);
    // passwordNotice_ is true only while the notice dialog runs.
    passwordNotice_ = true;
    runModal(prompt);
    passwordNotice_ = false;
}

void CMainDlg::showPasswordResetDone()
{
    CDlgPasswordResetOk prompt(1, this);
    passwordNotice_ = true;
    runModal(prompt);
    passwordNotice_ = false;
}

bool CMainDlg::showNotice(int flag) { return showOrchestratorNotice(this, flag); }

void CMainDlg::showCheckResult(uint32_t flags)
{
    // At most one result popup is kept; any earlier one is closed first.
    closeCheckResult();
    auto* popup = new CCheckResultDlg(flags, this);
    checkResult_ = popup;
    popup->placeOverOwner();
    popup->show();
}

void CMainDlg::closeCheckResult()
{
    if (checkResult_)
        checkResult_->close();
}

void CMainDlg::changeEvent(QEvent* event)
{
    CSkinDialog::changeEvent(event);
    // Forwarded only when the window gains activation, and only after the first show has
    // initialised the presenter.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && initialised_)
        presenter_->onActivated(isMinimized());
}

void CMainDlg::insertLogRecord(const std::string& record) { timeline_->insertRecord(record); }

void CMainDlg::logPageOpened() { timeline_->pageOpened(); }

void CMainDlg::bringToFront()
{
    // showNormal restores from minimised or hidden before raising and activating.
    showNormal();
    raise();
    activateWindow();
}

void CMainDlg::hideToTray()
{
    // Minimised first in both branches; the window is then hidden only if a tray icon can bring it
    // back.
    showMinimized();
    // Without a notification area a hidden window could not be reached:
    // it stays minimised in the task list, and a later start of the
    // program brings it back too.
    if (!tray_->available()) {
        ClientLog::write("No notification area: the window is minimised instead of hidden (open it from the task "
                         "list, or start KVT PEXLIN again)",
                         LogLevel::Info);
        return;
    }
    // QDialog's hide() would also end the exec() that the program's life
    // runs in (the program ended with the session up); the window alone
    // goes away.
    QWidget::setVisible(false);
}

void CMainDlg::closeWindow()
{
    // From here every close event is accepted. The log is detached so nothing is posted to the
    // ending window, and done ends the dialog's exec with Accepted.
    closing_ = true;
    ClientLog::detachMainWindow();
    done(QDialog::Accepted);
}

}  // namespace vt::ui
