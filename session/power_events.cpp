/*
 * Turns power, unlock and activation notifications into datapath stops and restores. A suspend
 * while connected arms a 600 s wake timer and starts a sleep worker that waits on that timer or on
 * the power event. When the timer falls due in the datapath mode, the worker stops the datapath
 * and sets the shared stopped flag. A resume sets the power event, which ends a waiting sleep
 * worker, and, when the flag is set, starts at most one resume worker per sleep; that worker
 * clears the flag after 15 s. Unlock and activation clear it through restore() whenever
 * restoreConditions() holds. Workers are kept in a list under mutex_ and are joined by
 * waitForWorkers().
 */
#include "session/power_events.h"

#include "connection/datapath_service.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/system_events.h"
#include "platform/wake_timer.h"

namespace vt {

namespace {

constexpr char kProductName[] = "KVT PEXLIN";

// Numbered log texts.
constexpr uint32_t kStrSuspend = 7341;
constexpr uint32_t kStrResume = 7342;
constexpr uint32_t kStrStoppedForSleep = 7343;  // product name
constexpr uint32_t kStrRestored = 7344;         // product name

}  // namespace

// Every worker captures this, so none may outlive the object.
PowerEvents::~PowerEvents() { waitForWorkers(); }

void PowerEvents::waitForWorkers()
{
    // The list is taken out under the lock and waited for outside it, because a running sleep
    // worker can call startResumeWorker(), which takes mutex_; waiting while holding it could
    // deadlock. Workers started after the swap stay in workers_ for a later call.
    std::vector<std::unique_ptr<platform::Thread>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker->wait(platform::kInfinite);
}

void PowerEvents::startWorker(const char* name, std::function<uint32_t()> body)
{
    uint32_t error = 0;
    // On failure the body never runs and nothing is stored.
    auto thread = platform::threads().start(name, std::move(body), error);
    if (!thread) {
        ClientLog::write(format("Failed to start %s, error code %u", name, error), LogLevel::Error);
        return;
    }
    std::lock_guard lock(mutex_);
    // Workers that ended are forgotten, so that a long session of many
    // sleeps keeps no list of them.
    std::erase_if(workers_, [](const std::unique_ptr<platform::Thread>& worker) { return !worker->running(); });
    workers_.push_back(std::move(thread));
}

bool PowerEvents::onPowerBroadcast(uint32_t eventType)
{
    // A value of exactly 1 turns off all suspend and resume handling; the broadcast is still
    // answered with true.
    if (settings().readInt("DisableStopDPWhenSleep", 0) == 1)
        return true;
    if (eventType == platform::kPowerSuspend) {
        ClientLog::writeResource(kStrSuspend, LogLevel::Info);
        // Nothing to stop when the session is down, or when an earlier sleep already stopped the
        // datapath.
        if (!ctx_.connected() || ctx_.datapathStopped->load())
            return true;
        ClientLog::write("Start Timer to stop DP", LogLevel::Info);
        {
            std::lock_guard lock(mutex_);
            // Fresh flags for this sleep, so a resume or resume worker of an earlier sleep does
            // not count for it.
            resumed_ = false;
            resumeStarted_ = false;
        }
        // Reset here, in the order of the notifications, not by the worker:
        // a resume that comes before the worker runs must still end its wait.
        ctx_.powerEvent->reset();
        // Armed here too: once this handler returns the machine may sleep
        // before the worker runs, and the sleep must count.
        auto timer = armSleepTimer();
        if (!timer)
            return true;
        // The timer is moved into a shared_ptr because std::function needs a copyable callable,
        // and a lambda holding a unique_ptr is not copyable.
        startWorker("sleep", [this, armed = std::shared_ptr<platform::WakeTimer>(std::move(timer))] {
            return sleepWorker(*armed);
        });
    } else if (eventType == platform::kPowerResume) {
        ClientLog::writeResource(kStrResume, LogLevel::Info);
        {
            std::lock_guard lock(mutex_);
            resumed_ = true;
        }
        // Setting the power event ends a sleep worker still waiting on its timer (the Event case),
        // so a short sleep stops nothing.
        ctx_.powerEvent->set();
        // Set only when the sleep worker's timer already stopped the datapath before this resume.
        if (ctx_.datapathStopped->load())
            startResumeWorker();
    }
    return true;
}

void PowerEvents::startResumeWorker()
{
    {
        std::lock_guard lock(mutex_);
        // Both the resume handler and a late sleep worker can get here for the same sleep; only
        // the first starts a worker.
        if (resumeStarted_)
            return;
        resumeStarted_ = true;
    }
    ClientLog::write("Start Timer to start DP", LogLevel::Info);
    startWorker("resume", [this] { return resumeWorker(); });
}

std::unique_ptr<platform::WakeTimer> PowerEvents::armSleepTimer()
{
    uint32_t error = 0;
    auto timer = platform::wakeTimers().create(error);
    if (!timer) {
        ClientLog::write(format("CreateWaitableTimer failed, error code %u", error), LogLevel::Error);
        return nullptr;
    }
    // set() returns a nonzero error code on failure; the timer is then dropped and no sleep worker
    // is started.
    if ((error = timer->set(kSleepStopDelayMs)) != 0) {
        ClientLog::write(format("SetWaitableTimer failed, error code %u", error), LogLevel::Error);
        return nullptr;
    }
    return timer;
}

uint32_t PowerEvents::sleepWorker(platform::WakeTimer& timer)
{
    uint32_t error = 0;
    // Timer means kSleepStopDelayMs passed; Event means a resume, or a stop or destruction of the
    // session events, set the power event.
    switch (timer.wait(*ctx_.powerEvent, platform::kInfinite, error)) {
    case platform::WakeWait::Timer:
        // Marked before the stop (the heartbeat then takes the failing
        // counters as expected), and only once when two suspends came
        // without a resume between them.
        if (ctx_.connected() && ctx_.mode() == ConnectionMode::Datapath && !ctx_.datapathStopped->exchange(true)) {
            ctx_.stopDatapath();
            ClientLog::writeResourceFormat(LogLevel::Warn, kStrStoppedForSleep, kProductName);
            // The machine could not be woken for the timer: it fell due in
            // the sleep and is seen at the resume, which has come already.
            bool resumed = false;
            {
                std::lock_guard lock(mutex_);
                resumed = resumed_;
            }
            if (resumed)
                startResumeWorker();
        }
        break;
    case platform::WakeWait::Event:
        ClientLog::write("Received stop waiting event", LogLevel::Info);
        break;
    case platform::WakeWait::Timeout:
        ClientLog::write("Wait timeout", LogLevel::Info);
        break;
    case platform::WakeWait::Failed:
        ClientLog::write(format("Failed to wait for sleep event, error code %u", error), LogLevel::Error);
        break;
    }
    return 0;
}

uint32_t PowerEvents::resumeWorker()
{
    uint32_t error = 0;
    auto timer = platform::wakeTimers().create(error);
    if (!timer || timer->set(kResumeDelayMs) != 0) {
        ClientLog::write(format("Failed to wait for resume event, error code %u", error), LogLevel::Error);
        return error;
    }
    // Nothing else sets this event: the wait ends with the timer or the limit.
    platform::Event never(platform::Event::Reset::Manual);
    switch (timer->wait(never, kResumeWaitMs, error)) {
    case platform::WakeWait::Timer:
        // Checked again because an unlock or activation may have restored the datapath during the
        // 15 s.
        if (ctx_.datapathStopped->load()) {
            ClientLog::writeResourceFormat(LogLevel::Notice, kStrRestored, kProductName);
            ctx_.datapathStopped->store(false);
            // The same two stores as restore().
            ctx_.linkFailures->store(-1);
        }
        break;
    case platform::WakeWait::Timeout:
        ClientLog::write("Waiting for resume event timeout", LogLevel::Info);
        break;
    default:
        ClientLog::write(format("Failed to wait for resume event, error code %u", error), LogLevel::Error);
        break;
    }
    return 0;
}

bool PowerEvents::restoreConditions() const
{
    // All three must hold: connected, stopped for sleep, and in the datapath mode.
    return ctx_.connected() && ctx_.datapathStopped->load() && ctx_.mode() == ConnectionMode::Datapath;
}

void PowerEvents::restore()
{
    ClientLog::writeResourceFormat(LogLevel::Notice, kStrRestored, kProductName);
    ctx_.datapathStopped->store(false);
    ctx_.linkFailures->store(-1);
}

// Returns true only for an unlock while the datapath is stopped for sleep; the restore itself
// waits for onUnlockTimer(), which checks again because the state can change in the 25 s.
bool PowerEvents::onSessionChange(uint32_t changeCode)
{
    if (changeCode != platform::kSessionUnlock)
        return false;
    ClientLog::write("Received system session unlock message", LogLevel::Info);
    if (!restoreConditions())
        return false;
    ClientLog::write("Start Timer to restore DP", LogLevel::Info);
    return true;
}

void PowerEvents::onUnlockTimer()
{
    if (!restoreConditions())
        return;
    ClientLog::write("The session is unlocked and start DataPath", LogLevel::Info);
    restore();
}

void PowerEvents::onActivated()
{
    const auto now = platform::clock().now();
    const int32_t minutes = settings().readInt("QueryNoteInterval", 60);
    // The notice check runs on the first activation, then only after QueryNoteInterval minutes
    // (default 60). Example: last check at t, activation at t+30 min skips it, activation at t+61
    // min runs it. This happens whether or not a restore follows.
    if (!noticeChecked_ || now - lastNoticeCheck_ >= std::chrono::minutes(minutes)) {
        noticeChecked_ = true;
        lastNoticeCheck_ = now;
        if (ctx_.startNoticeCheck)
            ctx_.startNoticeCheck();
    }
    if (!restoreConditions())
        return;
    restore();
    ClientLog::write("Restore DP when active", LogLevel::Info);
}

void clearDatapathDatabase(DatapathService& service, const std::filesystem::path& folder, bool outerSignIn)
{
    const SettingsStore& store = settings();
    const std::string oldCustomer = store.readProtectedString("OldCustomerId");
    const std::string oldUser = store.readProtectedString("OldUsername");
    const std::string customer = store.readProtectedString("CustomerId");
    // After an outer sign-in the user comes from "ThirdUser" read as binary text; otherwise the
    // protected "Username".
    const std::string user = outerSignIn ? store.readBinaryText("ThirdUser") : store.readProtectedString("Username");
    if (oldCustomer != customer || oldUser != user) {
        // Only a machine with the datapath service has its database: where
        // there is none (the remote-access modes) there is nothing to clear.
        const auto file = folder / kPersistentConfName;
        std::error_code error;
        // The non-throwing overload of exists() returns false on an error, which then counts as no
        // file.
        if (std::filesystem::exists(file, error)) {
            ClientLog::write(format("Clear Datapath DB: %s. Old customer %s old username %s new customer %s new "
                                    "username %s",
                                    file.string().c_str(), oldCustomer.c_str(), oldUser.c_str(), customer.c_str(),
                                    user.c_str()),
                             LogLevel::Info);
            service.DelFile(file.string());
        } else {
            ClientLog::write(format("Another account signs in on this machine (customer %s, user %s); there is no "
                                    "datapath database (%s) to clear",
                                    customer.c_str(), user.c_str(), file.string().c_str()),
                             LogLevel::Debug);
        }
    }
    // Written on every call, so the next sign-in is compared with this one.
    store.writeProtectedString("OldCustomerId", customer);
    store.writeProtectedString("OldUsername", user);
}

}  // namespace vt
