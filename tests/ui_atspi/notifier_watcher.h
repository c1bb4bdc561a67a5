// A StatusNotifierItem host of the test's own: it owns
// "org.kde.StatusNotifierWatcher" on the private desktop's session bus,
// says a host is registered, and records the items that register with it
// (Qt's tray icon registers through it where such a watcher runs, as on
// KDE or GNOME with the AppIndicator extension). GDBus on a thread of its
// own, so the test's waits do not block its answers.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GDBusConnection GDBusConnection;

namespace vt::test {

class NotifierWatcher {
public:
    NotifierWatcher() = default;
    ~NotifierWatcher() { stop(); }
    NotifierWatcher(const NotifierWatcher&) = delete;
    NotifierWatcher& operator=(const NotifierWatcher&) = delete;

    // Owns the name on the bus DBUS_SESSION_BUS_ADDRESS names; false (with
    // failure()) when that did not work.
    bool start();
    void stop();
    const std::string& failure() const { return failure_; }

    // The services or paths given to RegisterStatusNotifierItem so far.
    std::vector<std::string> items() const;

    // Called on the watcher's thread (GDBus callbacks).
    void registered(const std::string& item);

private:
    void run();

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    bool done_ = false;
    std::string failure_;
    std::vector<std::string> items_;
};

}  // namespace vt::test
