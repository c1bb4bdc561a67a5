/*
 * CMainTray wraps a QSystemTrayIcon whose two-item menu emits restoreRequested and quitRequested.
 * If no tray exists at construction, the absence is logged once per process and the icon is looked
 * for again every kRetryMs. When one appears, the last look is drawn again, the icon is shown if
 * add() was called, and appeared is emitted. Each public call checks icon_, so without a tray the
 * calls only record the look.
 */
#include "ui/main/main_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/client_log.h"
#include "core/string_table.h"
#include "ui/main/main_presenter.h"
#include "ui/widgets/skin_images.h"

namespace vt::ui {

namespace {

// NumberedTextFormat fills the %s with kProduct.
constexpr uint32_t kStrOpen = 178;  // %s the product
constexpr uint32_t kStrQuit = 588;

QIcon trayIcon(int number) { return QIcon(QPixmap::fromImage(skinIcon(number))); }

}  // namespace

CMainTray::CMainTray(QObject* parent) : QObject(parent)
{
    if (createIcon())
        return;
    // The flag is static, so the message is logged only once however many CMainTray objects are
    // made.
    static bool logged = false;
    if (!logged) {
        logged = true;
        ClientLog::write("The desktop has no notification area: the client runs without a tray icon (the closed "
                         "window is minimised instead of hidden)",
                         LogLevel::Info);
    }
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] {
        if (!createIcon())
            return;
        retry_->stop();
        ClientLog::write("A notification area appeared: the tray icon is shown", LogLevel::Info);
        // Copying the look and then resetting look_ makes the icon numbers differ, unless the look
        // holds the default number, so set() loads the image.
        const TrayLook look = look_;
        look_ = TrayLook{};  // so that set() draws the icon
        set(look);
        if (shown_)
            icon_->show();
        emit appeared();
    });
    retry_->start();
}

bool CMainTray::createIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    icon_ = new QSystemTrayIcon(this);
    menu_ = std::make_unique<QMenu>();
    QAction* open = menu_->addAction(QString::fromStdString(NumberedTextFormat(kStrOpen, MainPresenter::kProduct)));
    open->setData(kMenuOpen);
    QAction* quit = menu_->addAction(QString::fromStdString(NumberedText(kStrQuit)));
    quit->setData(kMenuQuit);
    connect(open, &QAction::triggered, this, &CMainTray::restoreRequested);
    connect(quit, &QAction::triggered, this, &CMainTray::quitRequested);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activation reasons are left alone: the context menu handles the right click.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit restoreRequested();
    });
    return true;
}

CMainTray::~CMainTray() { remove(); }

void CMainTray::add(const TrayLook& look)
{
    shown_ = true;
    set(look);
    if (icon_)
        icon_->show();
}

void CMainTray::set(const TrayLook& look)
{
    // The image is loaded again only when the icon number changes; the tooltip is set on every
    // call.
    if (icon_ && look.icon != look_.icon)
        icon_->setIcon(trayIcon(look.icon));
    if (icon_)
        icon_->setToolTip(QString::fromStdString(look.tooltip));
    look_ = look;
}

void CMainTray::showBalloon(const std::string& text)
{
    // A balloon needs a visible icon, so before add() or after remove() nothing shows.
    if (icon_ && icon_->isVisible())
        icon_->showMessage(QString::fromUtf8(MainPresenter::kProduct), QString::fromStdString(text),
                           QSystemTrayIcon::Information);
}

void CMainTray::hideBalloon()
{
    // Qt has no call that takes a shown balloon back; the desktop's
    // notification expires by itself.
}

void CMainTray::remove()
{
    shown_ = false;
    // Stopping the retry means a tray that appears after remove() is never picked up.
    if (retry_)
        retry_->stop();
    if (icon_)
        icon_->hide();
}

}  // namespace vt::ui
