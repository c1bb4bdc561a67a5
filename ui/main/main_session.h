// The connection work the main window starts, on workers of their own: the
// connect worker (the connection controller), the statistics thread (the
// heartbeat of the connected mode), the teardown workers of a disconnect,
// the leave worker and the DNS flush. MainSession owns the session's events
// (cancel-connect, heartbeat-stop, posture, the datapath's up and down) and
// installs the controller's environment with the window as its main window.
// Every worker reports to the window by message; none touches it.
//
// Threads: the MainServices it hands out are called on the window's thread.
// The session lives as long as the services or a worker that still runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "connection/connection_types.h"
#include "platform/event.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "ui/main/main_port.h"

namespace vt {
struct ConnectionSnapshot;
}

namespace vt::ui {

// The main window's connection as a diagnosis run records it (any thread:
// the window's state and the controller's profile, no widgets).
ConnectionSnapshot connectionSnapshot();
// A diagnosis run that collects files, shows no result and reports a new
// crash dump (the start-up run of timer 1008, the first datapath time-out).
void startCrashReportDiagnosis();

class MainSession final : public std::enable_shared_from_this<MainSession> {
public:
    static std::shared_ptr<MainSession> create(std::shared_ptr<platform::MessageTarget> window);
    ~MainSession();

    // The services over this session (they keep it alive).
    MainServices services();

    bool startConnect(int32_t connectReason, uint32_t& error);
    bool startHeartbeat(uint32_t& error);
    void stopConnectAttempt();
    void disconnect(int32_t reason);
    void leave(int32_t reason, MainState state);
    void flushDnsCache();
    // The notice query after a 502 (answered with 1031), and the periodic
    // one when it is due (answered with 1027 24531 when announced).
    void queryNotice();
    void activated();
    ConnectionMode mode() const;
    // The desktop's session events (null: none any more): the posture rules
    // of the connect and heartbeat replies go to them, and a leave sets
    // their posture event so that their check ends.
    void attachSessionEvents(SessionEvents* events);
    void applyPostureRules(std::string_view reply);
    platform::Event& postureEvent();
    // Stops the attempt and the heartbeat, waits (at most 5 s in all) for
    // the workers that still run and uninstalls the controller's
    // environment: the window is going after a leave.
    void release();

private:
    explicit MainSession(std::shared_ptr<platform::MessageTarget> window);
    void install();
    // Runs `body` on a new worker kept in the session's list.
    bool startWorker(const char* name, std::function<uint32_t()> body, uint32_t& error,
                     std::shared_ptr<platform::Thread>* kept = nullptr);

    std::shared_ptr<platform::MessageTarget> window_;
    platform::Event cancelConnect_{platform::Event::Reset::Auto};
    platform::Event heartbeatStop_{platform::Event::Reset::Auto};
    platform::Event posture_{platform::Event::Reset::Auto};
    platform::Event connection_{platform::Event::Reset::Manual};
    platform::Event disconnection_{platform::Event::Reset::Manual};
    std::atomic<bool> clientSpecifiedMode_{false};
    std::atomic<bool> leftoverStopped_{false};
    std::atomic<bool> released_{false};

    std::mutex mutex_;
    std::shared_ptr<platform::Thread> controller_;
    std::shared_ptr<platform::Thread> statistics_;
    std::shared_ptr<platform::Thread> noticeQuery_;
    std::vector<std::shared_ptr<platform::Thread>> workers_;

    std::mutex eventsMutex_;  // held while the events are used
    SessionEvents* events_ = nullptr;
};

}  // namespace vt::ui
