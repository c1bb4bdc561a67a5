#include "connection/connection_api.h"

#include "connection/connect_status.h"
#include "connection/link_statistics.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/clock.h"

namespace vt {

namespace {

constexpr size_t kMaxUserNameLength = 30;
constexpr size_t kMinPasswordLength = 6;
constexpr size_t kMaxPasswordLength = 16;
constexpr uint32_t kRasHangUpSettleMs = 2000;

void info(const char* text) { ClientLog::write(text, LogLevel::Info); }

}  // namespace

ConnectionApi& ConnectionApi::instance()
{
    static ConnectionApi api;
    return api;
}

ConnectionApi::ConnectionApi() = default;

ConnectionEngine& ConnectionApi::engine()
{
    static NotImplementedEngine fallback;
    ConnectionEngine* engine = engine_.load();
    return engine ? *engine : fallback;
}

int32_t ConnectionApi::init(const std::optional<std::string>& logFilePath, const std::optional<std::string>& moduleName,
                            const std::function<void(ConnectionApi&)>& wire)
{
    if (initialised_)
        return 1;
    ClientLog::open(moduleName ? moduleName->c_str() : "Veltrane.dll");
    if (logFilePath)
        ClientLog::setLogFilePath(*logFilePath);
    // The events live for the rest of the process; a second Init after Exit
    // keeps the ones it has.
    if (!events_)
        events_ = std::make_unique<ApiEvents>();
    if (wire)
        wire(*this);
    initialised_ = true;
    return 1;
}

uint32_t ConnectionApi::validateUser(const std::string& customerId, const std::string& userName,
                                     const std::string& password, std::string* errorText)
{
    if (!errorText)
        return kErrorInvalidParameter;
    errorText->clear();
    if (customerId.empty()) {
        *errorText = "2015 Invalid customer ID";
        return kErrorInvalidParameter;
    }
    if (userName.empty() || utf16Length(userName) > kMaxUserNameLength) {
        *errorText = "2016 Invalid username";
        return kErrorInvalidParameter;
    }
    const size_t passwordLength = utf16Length(password);
    if (passwordLength < kMinPasswordLength || passwordLength > kMaxPasswordLength) {
        *errorText = "2017 Invalid password";
        return kErrorInvalidParameter;
    }

    // One sign-in at a time: two of them would interleave their writes of
    // the account and the token.
    std::lock_guard<std::mutex> serialised(validateMutex_);
    LoginOutcome outcome = engine().runLoginSequence(customerId, userName, password);
    if (!outcome.errorText.empty())
        *errorText = outcome.errorText;
    if (outcome.code == 0 && outcome.token.empty()) {
        // A sign-in that hands back no session token has not succeeded: the
        // caller could not connect with it.
        outcome.code = 2014;
        *errorText = "2014 Unable to parse the authorization result";
    }
    if (outcome.code != 0) {
        settings().writeProtectedString("Password", "");
        // The token of a live session (connected, connecting, reconnecting)
        // stays: its reconnects and notifications need it. Decided under the
        // API lock, so that no connect starts between the look and the wipe;
        // while the lock is held by a session's work the session is live.
        if (lock_.lockWhile([this] { return !sessionLive(); })) {
            if (!sessionLive())
                settings().writeProtectedString("AuthToken", "");
            else
                info("Sign-in failed: the session's token is kept");
            lock_.unlock();
        } else {
            info("Sign-in failed: the session's token is kept");
        }
        return outcome.code;
    }

    errorText->clear();
    settings().writeProtectedString("Username", userName);
    settings().writeProtectedString("Password", std::string(passwordLength, '*'));
    // The orchestrator knows the customer by the numeric ID the directory
    // resolved; a caller may have named it by its text.
    settings().writeProtectedString("CustomerId", outcome.customerId.empty() ? customerId : outcome.customerId);
    settings().writeProtectedString("AuthUrl", outcome.authUrl);
    info("Authorization succeeded");
    return 0;
}

bool ConnectionApi::sessionLive() const
{
    return step() != ConnectionStep::Disconnected || reconnecting_ || autoReconnect_;
}

OperationResult ConnectionApi::runAttempt(bool reconnect)
{
    // Cleared before the step shows 2: a Disconnect that sees step 2 sets
    // them after this point and so reaches this attempt. One that came
    // earlier (during the reconnect's teardown) has cleared auto-reconnect.
    engine().setConnectStop(false);
    events_->cancelConnect.reset();
    if (reconnect && !autoReconnect_)
        return {kErrorBusy, kStoppedText};
    setStep(ConnectionStep::Connecting);
    OperationResult result = engine().runController(context_);
    mode_ = static_cast<int32_t>(context_.mode);
    return result;
}

uint32_t ConnectionApi::connect(std::string* errorText)
{
    info("Start connecting");
    if (!errorText)
        return kErrorInvalidParameter;
    errorText->clear();
    if (!initialised_) {
        *errorText = "Not initialized";
        return kErrorInvalidState;
    }
    if (reconnecting_) {
        *errorText = "Already reconnecting";
        return kErrorBusy;
    }

    ApiLockGuard guard(lock_);
    if (!initialised_) {  // Exit came while this call waited for the lock
        *errorText = "Not initialized";
        return kErrorInvalidState;
    }
    switch (step()) {
    case ConnectionStep::Connecting:
    case ConnectionStep::Disconnecting:
        *errorText = "Already connecting";
        return kErrorBusy;
    case ConnectionStep::Connected:
        *errorText = "Already connected";
        return kErrorBusy;
    case ConnectionStep::Disconnected:
        break;
    }
    // A monitor thread of an ended session (the server refused its token,
    // its heartbeat ended) has finished its work; it is joined before a new
    // one takes its place.
    joinSessionThreads();
    reconnectStop_.reset();

    OperationResult result = runAttempt(false);
    if (result.code != 0) {
        *errorText = result.text;
        setStep(ConnectionStep::Disconnected);
        info("Connect end");
        return result.code;
    }

    setStep(ConnectionStep::Connected);
    info("Connected");
    engine().flushDnsCache();
    clientSpecifiedMode_ = false;

    uint32_t code = 0;
    uint32_t error = 0;
    if (!startStatisticsThread(error)) {
        *errorText = "Can not start statics thread";
        code = error;
    } else {
        autoReconnect_ = true;
        auto monitor = platform::threads().start("monitor", [this] { return monitorThreadBody(); }, error);
        if (monitor) {
            std::lock_guard<std::mutex> threads(threadsMutex_);
            monitorThread_ = std::move(monitor);
        } else {
            *errorText = "Can not start monitor thread";
            code = error;
        }
    }
    if (code != 0) {
        std::string ignored;
        disconnect(&ignored);
    }
    info("Connect end");
    return code;
}

uint32_t ConnectionApi::disconnect(std::string* errorText)
{
    info("Start disconnecting");
    if (!errorText)
        return kErrorInvalidParameter;
    errorText->clear();
    if (!initialised_) {
        *errorText = "Not initialized";
        return kErrorInvalidState;
    }
    const uint32_t code = endSession(*errorText);
    info("Disconnect end");
    return code;
}

uint32_t ConnectionApi::endSession(std::string& text)
{
    // Before the lock: a reconnect loop ends after its current attempt (its
    // pause at once), and a connect attempt in progress (Connect on another
    // thread, the reconnect routine) is stopped instead of being waited for.
    const bool reconnectingAtEntry = reconnecting_;
    autoReconnect_ = false;
    reconnectStop_.set();
    const bool interrupting = step() == ConnectionStep::Connecting;
    if (interrupting) {
        engine().setConnectStop(true);
        events_->cancelConnect.set();
    }
    lock_.wakeWaiters();
    ApiLockGuard guard(lock_);
    // A Connect that held the lock meanwhile may have started a session.
    autoReconnect_ = false;
    lock_.wakeWaiters();

    uint32_t code = 0;
    switch (step()) {
    case ConnectionStep::Disconnecting:
        text = "Already disconnecting";
        return kErrorBusy;
    case ConnectionStep::Disconnected:
        if (!interrupting) {
            // A reconnect loop between its attempts ends without more.
            if (!reconnectingAtEntry)
                text = "Already disconnected";
            break;
        }
        // The interrupted attempt has returned: what it may have started
        // (a dial, the datapath) goes as for a Disconnect while connecting.
        if (isRasMode(context_.mode))
            engine().clearRasRoutesAndHangUp();
        runTeardown(true, false, 4);
        break;
    case ConnectionStep::Connected: {
        setStep(ConnectionStep::Disconnecting);
        auto statistics = statisticsThread();
        if (statistics && statistics->running())
            events_->heartbeatStop.set();
        runTeardown(true, true, 5);
        if (isRasMode(context_.mode))
            platform::clock().sleepFor(platform::Millis(kRasHangUpSettleMs));
        setStep(ConnectionStep::Disconnected);
        break;
    }
    case ConnectionStep::Connecting: {
        setStep(ConnectionStep::Disconnecting);
        events_->cancelConnect.set();
        if (isRasMode(context_.mode))
            engine().clearRasRoutesAndHangUp();
        auto statistics = statisticsThread();
        if (statistics && statistics->running())
            events_->heartbeatStop.set();
        runTeardown(true, false, 4);
        setStep(ConnectionStep::Disconnected);
        break;
    }
    }

    std::unique_ptr<platform::Thread> monitor;
    {
        std::lock_guard<std::mutex> threads(threadsMutex_);
        monitor = std::move(monitorThread_);
    }
    if (monitor && monitor->running())
        monitor->wait(platform::kInfinite);
    monitor.reset();
    return code;
}

int32_t ConnectionApi::checkStatus(int64_t& sent, int64_t& received)
{
    sent = 0;
    received = 0;
    static LinkStatistics real;
    LinkCounterSource* source = counters_.load();
    if (!source)
        source = &real;

    // The mode as the last attempt published it: the controller may be
    // writing the context on another thread.
    if (mode() != ConnectionMode::Datapath) {
        bool found = false;
        const uint32_t error = source->rasCounters(sent, received, found);
        if (error != 0) {
            ClientLog::write(format("GetIfTable failed with error code %u", error), LogLevel::Error);
            sent = received = 0;
            return 0;
        }
        return found ? 1 : 0;
    }
    const int32_t code = source->flowCounters(sent, received);
    if (code != 0) {
        ClientLog::write(format("Dispatch get flow error(%d)", code), LogLevel::Error);
        sent = received = 0;
        return 0;
    }
    return 1;
}

void ConnectionApi::exit()
{
    // Connect and Disconnect refuse from now on (a Connect already waiting
    // for the lock looks again once it has it).
    if (!initialised_.exchange(false))
        return;
    if (!events_)
        return;
    std::string ignored;
    endSession(ignored);
    joinSessionThreads();
}

void ConnectionApi::setJitterSource(JitterSource jitter)
{
    std::lock_guard<std::mutex> threads(threadsMutex_);
    jitter_ = std::move(jitter);
}

JitterSource ConnectionApi::jitter()
{
    std::lock_guard<std::mutex> threads(threadsMutex_);
    return jitter_;
}

void ConnectionApi::setModeForTests(ConnectionMode mode)
{
    context_.mode = mode;
    mode_ = static_cast<int32_t>(mode);
}

bool ConnectionApi::startStatisticsThread(uint32_t& error)
{
    // A stop meant for the last heartbeat (it ended by itself first) must
    // not end this one.
    events_->heartbeatStop.reset();
    auto thread = platform::threads().start("statistics", [this] { return engine().runHeartbeat(context_); }, error);
    if (!thread)
        return false;
    std::lock_guard<std::mutex> threads(threadsMutex_);
    statisticsThread_ = std::move(thread);
    return true;
}

std::shared_ptr<platform::Thread> ConnectionApi::statisticsThread()
{
    std::lock_guard<std::mutex> threads(threadsMutex_);
    return statisticsThread_;
}

void ConnectionApi::runTeardown(bool hangUp, bool report, int32_t reason)
{
    TeardownRequest request;
    request.hangUp = hangUp;
    request.report = report;
    request.reason = reason;
    request.mode = context_.mode;
    request.statisticsThread = statisticsThread();
    engine().teardown(request);
}

void ConnectionApi::joinSessionThreads()
{
    std::unique_ptr<platform::Thread> monitor;
    std::shared_ptr<platform::Thread> statistics;
    {
        std::lock_guard<std::mutex> threads(threadsMutex_);
        monitor = std::move(monitorThread_);
        statistics = statisticsThread_;
    }
    if (statistics)
        statistics->wait(platform::kInfinite);
    if (monitor)
        monitor->wait(platform::kInfinite);
}

uint32_t ConnectionApi::monitorThreadBody()
{
    info("Start monitor thread");
    if (!statisticsThread()) {
        info("Exit because of no statics thread");
        return 0;
    }
    while (auto statistics = statisticsThread()) {
        if (statistics->running()) {
            statistics->wait(platform::kInfinite);
            info("Statistics thread stopped");
        }
        const uint32_t exitCode = statistics->exitCode();
        {
            std::lock_guard<std::mutex> threads(threadsMutex_);
            if (statisticsThread_ == statistics)
                statisticsThread_.reset();
        }
        if (!autoReconnect_)
            break;
        // Without a window the monitor does what the main window would do
        // on the way the heartbeat ended; nothing is left "Connected" with no
        // heartbeat behind it.
        if (exitCode == kHeartbeatRebuild) {
            info("Before reconnect");
            reconnect(5, 0);
        } else if (exitCode == kHeartbeatServerReconnect) {
            info("Before reconnect");
            reconnect(6, 1);
        } else if (isTokenRefusal(exitCode)) {
            closeSession(exitCode == status::kRefusedToken ? 3 : 7,
                         format("The orchestrator refused the session token (%u): the connection is closed and is "
                                "not retried; sign in again with ValidateUser before the next Connect",
                                exitCode));
        } else {
            closeSession(5, "The heartbeat ended on its own: the connection is closed");
        }
    }
    info("Monitor thread exit");
    return 0;
}

// The monitor thread ends a session that must not be kept nor rebuilt.
void ConnectionApi::closeSession(int32_t teardownReason, const std::string& why)
{
    if (!lock_.lockWhile([this] { return autoReconnect_.load(); }))
        return;  // Disconnect came first and ends it
    autoReconnect_ = false;
    if (step() == ConnectionStep::Connected) {
        setStep(ConnectionStep::Disconnecting);
        runTeardown(true, true, teardownReason);
    }
    setStep(ConnectionStep::Disconnected);
    ClientLog::write(why, LogLevel::Error);
    lock_.unlock();
}

void ConnectionApi::reconnect(int32_t teardownReason, int32_t connectReason)
{
    if (!lock_.lockWhile([this] { return autoReconnect_.load(); }))
        return;  // Disconnect came first: nothing to rebuild
    reconnecting_ = true;
    ReconnectBackoff backoff(jitter());
    context_.connectReason = connectReason;
    while (autoReconnect_) {
        info("Reconnect");
        if (step() == ConnectionStep::Connected) {
            setStep(ConnectionStep::Disconnecting);
            runTeardown(true, true, teardownReason);
        }
        const OperationResult result = runAttempt(true);
        if (result.code != 0) {
            setStep(ConnectionStep::Disconnected);
            if (result.code == kErrorBusy)
                break;  // the attempt was stopped
            if (isTokenRefusal(result.code)) {
                autoReconnect_ = false;
                ClientLog::write(format("The orchestrator refused the session token (%u): reconnecting stops; sign "
                                        "in again with ValidateUser before the next Connect",
                                        result.code),
                                 LogLevel::Error);
                break;
            }
            // A dead network or orchestrator: wait, longer each time, for
            // the next attempt; Disconnect and Exit end the wait at once.
            const uint32_t pause = backoff.nextPauseMs();
            ClientLog::write(format("Reconnect failed with code %u; next attempt in %u ms", result.code, pause),
                             LogLevel::Warn);
            if (reconnectStop_.wait(pause))
                break;
            continue;
        }
        clientSpecifiedMode_ = false;
        setStep(ConnectionStep::Connected);
        info("Connect");
        engine().flushDnsCache();
        uint32_t error = 0;
        if (!startStatisticsThread(error)) {
            info("Can not start statics thread");
            autoReconnect_ = false;  // nothing is left to watch
            setStep(ConnectionStep::Disconnecting);
            runTeardown(true, true, 5);
            setStep(ConnectionStep::Disconnected);
        }
        break;
    }
    context_.connectReason = 0;
    reconnecting_ = false;
    lock_.unlock();
}

void ConnectionApi::resetForTests()
{
    std::string ignored;
    if (initialised_ && sessionLive())
        disconnect(&ignored);
    autoReconnect_ = false;
    reconnectStop_.set();
    std::unique_ptr<platform::Thread> monitor;
    std::shared_ptr<platform::Thread> statistics;
    {
        std::lock_guard<std::mutex> threads(threadsMutex_);
        monitor = std::move(monitorThread_);
        statistics = std::move(statisticsThread_);
    }
    if (events_)
        events_->heartbeatStop.set();
    if (statistics)
        statistics->wait(platform::kInfinite);
    if (monitor)
        monitor->wait(platform::kInfinite);
    initialised_ = false;
    setStep(ConnectionStep::Disconnected);
    context_ = {};
    mode_ = 0;
    reconnectStop_.reset();
    setJitterSource({});
    clientSpecifiedMode_ = false;
    engine_ = nullptr;
    counters_ = nullptr;
    events_.reset();
}

}  // namespace vt
