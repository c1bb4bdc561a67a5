// The notification-area icon of the main window: its icon and tooltip by
// connection state, the balloon, and the menu (open the window, quit).
// Where the desktop has no notification area (stock GNOME, the offscreen
// platform, a bare X server) this is logged once and the window works
// without it; the tray is looked for again every 2 s (timer 1013's period),
// so that an icon host that comes later (a StatusNotifierItem watcher, which
// Qt's tray icon speaks to, or an XEmbed tray) gets the icon then.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "ui/main/main_port.h"

class QMenu;
class QTimer;
class QSystemTrayIcon;

namespace vt::ui {

class CMainTray final : public QObject {
    Q_OBJECT
public:
    // Tray identifier and the menu's items.
    static constexpr int kTrayId = 1;
    static constexpr int kMenuOpen = 32774;
    static constexpr int kMenuQuit = 32775;

    explicit CMainTray(QObject* parent = nullptr);
    ~CMainTray() override;

    static constexpr int kRetryMs = 2000;

    // False where the desktop has no tray (then every call does nothing).
    bool available() const { return icon_ != nullptr; }
    void add(const TrayLook& look);
    void set(const TrayLook& look);
    void showBalloon(const std::string& text);
    void hideBalloon();
    void remove();
    const TrayLook& look() const { return look_; }

signals:
    void restoreRequested();  // left click, or the menu's first item
    void quitRequested();     // the menu's second item
    void appeared();          // a tray came after the window started

private:
    bool createIcon();  // false: no tray (yet)

    QSystemTrayIcon* icon_ = nullptr;
    QTimer* retry_ = nullptr;
    bool shown_ = false;  // add() was called and remove() was not
    std::unique_ptr<QMenu> menu_;
    TrayLook look_;
};

}  // namespace vt::ui
