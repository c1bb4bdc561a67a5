// Power and session events while connected. A sleep of 600 s or more (on
// the boot-time clock, which counts the sleep) in the datapath mode stops
// the datapath so that the service does not hold a dead
// tunnel, and marks it "stopped for sleep"; resume, unlock and activation
// clear the mark and let the link supervision tolerate one more failure.
// The main window forwards the system's messages to these entry points and
// runs timer 1014 for the unlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection/connection_types.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "platform/wake_timer.h"

namespace vt {

inline constexpr uint32_t kSleepStopDelayMs = 600000;
inline constexpr uint32_t kResumeDelayMs = 15000;
inline constexpr uint32_t kResumeWaitMs = 60000;
inline constexpr uint32_t kUnlockTimerId = 1014;
inline constexpr uint32_t kUnlockTimerMs = 25000;
inline constexpr char kPersistentConfName[] = "PersistentConf.db";

// What the handlers read and change of the connection.
struct PowerContext {
    std::function<bool()> connected;            // the connection is up
    std::function<ConnectionMode()> mode;       // its mode
    std::function<void()> stopDatapath;         // dispatcher stop, then StopDatapath
    std::function<void()> startNoticeCheck;     // the maintenance-notice check
    std::atomic<bool>* datapathStopped = nullptr;  // the "stopped for sleep" flag
    std::atomic<int32_t>* linkFailures = nullptr;  // the heartbeat's failure counter
    platform::Event* powerEvent = nullptr;         // manual reset
};

class PowerEvents {
public:
    explicit PowerEvents(PowerContext context) : ctx_(std::move(context)) {}
    ~PowerEvents();  // waits for the workers it started

    // WM_POWERBROADCAST: always true.
    bool onPowerBroadcast(uint32_t eventType);
    // WM_WTSSESSION_CHANGE: true when the main window must start timer 1014
    // (kUnlockTimerMs).
    bool onSessionChange(uint32_t changeCode);
    // Timer 1014 fired.
    void onUnlockTimer();
    // WM_ACTIVATE with WA_ACTIVE or WA_CLICKACTIVE and not minimised.
    void onActivated();

    // The worker bodies, started by the handlers (the suspend handler resets
    // the power event and arms the 600 s timer before it starts the sleep
    // worker).
    uint32_t sleepWorker(platform::WakeTimer& timer);
    uint32_t resumeWorker();

    // Waits for the workers started so far (tests, shutdown).
    void waitForWorkers();

private:
    std::unique_ptr<platform::WakeTimer> armSleepTimer();  // null: logged
    bool restoreConditions() const;
    void restore();
    void startWorker(const char* name, std::function<uint32_t()> body);
    // Once per sleep: by the resume, or by a sleep worker whose timer was
    // seen only after the resume.
    void startResumeWorker();

    PowerContext ctx_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<platform::Thread>> workers_;
    bool resumed_ = false;        // the last suspend was followed by its resume
    bool resumeStarted_ = false;  // the resume worker of the last suspend runs
    bool noticeChecked_ = false;
    platform::MonoTime lastNoticeCheck_{};
};

// Clears the datapath's database when another account signs in on this
// machine: compares "OldCustomerId" and "OldUsername" with the current
// customer and user ("ThirdUser" after an outer sign-in, else "Username"),
// asks the service to delete "PersistentConf.db" of `folder` when either
// differs and the file exists, and stores the current values.
class DatapathService;
void clearDatapathDatabase(DatapathService& service, const std::filesystem::path& folder, bool outerSignIn);

}  // namespace vt
