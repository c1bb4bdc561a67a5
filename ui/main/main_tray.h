// The notification-area icon of the main window: its icon and tooltip by
// connection state, the balloon, and the menu (open the window, quit).
// Where the desktop has no notification area (the offscreen platform, a bare
// X server) this is logged once and the window works without it.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "ui/main/main_port.h"

class QMenu;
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

private:
    QSystemTrayIcon* icon_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    TrayLook look_;
};

}  // namespace vt::ui
