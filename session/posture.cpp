/*
 * Runs the process posture check. Rules arrive in a heartbeat reply and are stored as protected
 * settings. A background thread re-reads the stored expression on each pass and evaluates it
 * against a snapshot of running processes. applyRules stores changed rules, starts or signals the
 * thread and checks the OS list, startWithSession starts the thread for a stored rule, and stop
 * signals the event and waits. The thread ends on an invalid expression, a missing process or the
 * event; the first two are posted to the main window.
 */
#include "session/posture.h"

#include <vector>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/process_list.h"

namespace vt {

namespace {

constexpr char kSettingProcessList[] = "ProcessList";
constexpr char kSettingOsList[] = "OsList";
constexpr char kKeyExpression[] = "windowsProcessNameExpression";
constexpr char kKeyVersionList[] = "windowsVersionList";

// Numbered log texts.
constexpr uint32_t kStrExpressionChanged = 7321;   // old, new
constexpr uint32_t kStrExpressionStored = 7322;    // expression
constexpr uint32_t kStrOsListChanged = 7323;       // old, new
constexpr uint32_t kStrOsListStored = 7324;        // list
constexpr uint32_t kStrOsNotAllowed = 7325;        // version, edition
constexpr uint32_t kStrCheckStarted = 7326;
constexpr uint32_t kStrCheckEnded = 7327;
constexpr uint32_t kStrExpressionInvalid = 7328;   // expression
constexpr uint32_t kStrProcessMissing = 7329;      // name
constexpr uint32_t kStrSnapshotFailed = 7330;      // error
constexpr uint32_t kStrCheckThreadFailed = 7331;   // error

// A plain substring test for the quoted key, so the same quoted text inside a value also counts.
bool hasKey(std::string_view body, std::string_view key)
{
    const std::string quoted = "\"" + std::string(key) + "\"";
    return body.find(quoted) != std::string_view::npos;
}

void post(platform::MessageTarget* target, int64_t code)
{
    if (target)
        target->post(platform::Message{kMsgConnectionStatus, code, {}});
}

}  // namespace

ExpressionResult evaluatePostureExpression(std::string_view expression)
{
    std::vector<std::string> running;
    // A failed snapshot is evaluated against an empty list instead of stopping, so the expression
    // alone decides the outcome when no processes are known.
    if (const uint32_t error = platform::processList().snapshot(running); error != 0) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrSnapshotFailed, error);
        running.clear();
    }
    return evaluateProcessExpression(expression, running);
}

PostureChecker::~PostureChecker() { stop(); }

void PostureChecker::stop()
{
    // The handle is moved out under the mutex and waited on outside it. The thread takes the same
    // mutex to record a missing process, so waiting while holding it could block both.
    std::unique_ptr<platform::Thread> thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread && thread->running()) {
        // The event stays set; startWithSession resets it before starting another thread.
        event_.set();
        thread->wait(platform::kInfinite);
    }
}

void PostureChecker::applyRules(std::string_view replyBody)
{
    // Both keys must be present; a reply with only one leaves the stored rules and the thread as
    // they are.
    if (!hasKey(replyBody, kKeyExpression) || !hasKey(replyBody, kKeyVersionList))
        return;
    const SettingsStore& store = settings();
    const std::string storedExpression = store.readProtectedString(kSettingProcessList);
    const std::string storedList = store.readProtectedString(kSettingOsList);
    const std::string expression = JsonGetString(replyBody, kKeyExpression);
    const std::string list = JsonGetArrayText(replyBody, kKeyVersionList);

    // The thread reads the stored rule on its first pass: store it first.
    const bool start = storedExpression.empty() && !expression.empty();
    const bool stop = !storedExpression.empty() && expression.empty();

    // One setting is written per reply. When the expression changed, a changed OS list is not
    // stored yet, but the OS check below still runs because it compares against the old stored
    // list.
    if (expression != storedExpression) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrExpressionChanged, storedExpression.c_str(),
                                       expression.c_str());
        store.writeProtectedString(kSettingProcessList, expression);
        ClientLog::writeResourceFormat(LogLevel::Info, kStrExpressionStored, expression.c_str());
    } else if (list != storedList) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrOsListChanged, storedList.c_str(), list.c_str());
        store.writeProtectedString(kSettingOsList, list);
        ClientLog::writeResourceFormat(LogLevel::Info, kStrOsListStored, list.c_str());
    }

    // Going from empty to non-empty starts the thread after the expression was stored. Going to
    // empty sets the event, so the thread's next wait ends it.
    if (start)
        startThread();
    else if (stop)
        event_.set();

    // The check runs only for a non-empty list that differs from the stored one, so an unchanged
    // list is not reported on every heartbeat.
    if (!list.empty() && list != storedList) {
        std::string version;
        std::string edition;
        if (!HostFacts::MatchesOsList(list, static_cast<uint16_t>(uiLanguage()), version, edition)) {
            ClientLog::writeResourceFormat(LogLevel::Warn, kStrOsNotAllowed, version.c_str(), edition.c_str());
            post(target_, kPostureOsNotAllowed);
        }
    }
}

void PostureChecker::startWithSession()
{
    // Makes the check and the start one step across concurrent startWithSession calls.
    std::lock_guard start(startMutex_);
    if (settings().readProtectedString(kSettingProcessList).empty() || threadRunning())
        return;
    event_.reset();  // a stop that was meant for a thread that has ended
    startThread();
}

void PostureChecker::startThread()
{
    uint32_t error = 0;
    // The lambda captures this; the destructor's stop() waits for the thread before members go
    // away.
    auto thread = platform::threads().start("posture", [this] { return runCheckThread(); }, error);
    if (!thread) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrCheckThreadFailed, error);
        return;
    }
    // The handle is stored only after the thread has started, and until then threadRunning()
    // reports false.
    std::lock_guard lock(mutex_);
    thread_ = std::move(thread);
}

uint32_t PostureChecker::runCheckThread()
{
    ClientLog::writeResource(kStrCheckStarted, LogLevel::Info);
    // An empty stored expression skips evaluation but keeps looping, so the thread idles until a
    // rule is stored or the event is set.
    for (;;) {
        const std::string expression = settings().readProtectedString(kSettingProcessList);
        if (!expression.empty()) {
            const ExpressionResult result = evaluatePostureExpression(expression);
            if (result.invalid) {
                ClientLog::writeResourceFormat(LogLevel::Error, kStrExpressionInvalid, expression.c_str());
                post(target_, kPostureExpressionInvalid);
                break;
            }
            if (!result.holds) {
                {
                    std::lock_guard lock(mutex_);
                    // The name is stored under the mutex before the post, so the post's handler
                    // can read it through missingProcessName.
                    missingProcess_ = result.missingProcess;
                }
                ClientLog::writeResourceFormat(LogLevel::Warn, kStrProcessMissing, result.missingProcess.c_str());
                post(target_, kPostureProcessMissing);
                break;
            }
        }
        // A true result ends the loop; otherwise the next pass re-reads the setting, so a rule
        // stored meanwhile takes effect.
        if (event_.wait(kPostureIntervalMs))
            break;
    }
    ClientLog::writeResource(kStrCheckEnded, LogLevel::Info);
    return 0;
}

std::string PostureChecker::missingProcessName() const
{
    std::lock_guard lock(mutex_);
    return missingProcess_;
}

bool PostureChecker::threadRunning() const
{
    std::lock_guard lock(mutex_);
    return thread_ && thread_->running();
}

}  // namespace vt
