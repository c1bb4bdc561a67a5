#include "connection/connection_api.h"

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

int32_t ConnectionApi::init(const std::optional<std::string>& logFilePath, const std::optional<std::string>& moduleName)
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
        settings().writeProtectedString("AuthToken", "");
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

    setStep(ConnectionStep::Connecting);
    OperationResult result = engine().runController(context_);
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

    // Cleared before the lock: a reconnect in progress ends after its
    // current attempt.
    autoReconnect_ = false;
    lock_.wakeWaiters();
    ApiLockGuard guard(lock_);

    uint32_t code = 0;
    switch (step()) {
    case ConnectionStep::Disconnecting:
        *errorText = "Already disconnecting";
        return kErrorBusy;
    case ConnectionStep::Disconnected:
        *errorText = "Already disconnected";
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
    info("Disconnect end");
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

    if (context_.mode != ConnectionMode::Datapath) {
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
    // The lock object stays (a thread may still hold it); clearing the flag
    // makes Connect and Disconnect refuse until the next Init.
    initialised_ = false;
}

bool ConnectionApi::startStatisticsThread(uint32_t& error)
{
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
        if (exitCode == kHeartbeatRebuild) {
            info("Before reconnect");
            reconnect();
        }
    }
    info("Monitor thread exit");
    return 0;
}

void ConnectionApi::reconnect()
{
    if (!lock_.lockWhile([this] { return autoReconnect_.load(); }))
        return;  // Disconnect came first: nothing to rebuild
    reconnecting_ = true;
    while (autoReconnect_) {
        info("Reconnect");
        if (step() == ConnectionStep::Connected) {
            setStep(ConnectionStep::Disconnecting);
            runTeardown(true, true, 5);
        }
        setStep(ConnectionStep::Connecting);
        const OperationResult result = engine().runController(context_);
        if (result.code != 0) {
            setStep(ConnectionStep::Disconnected);
            if (result.code == kErrorBusy)
                break;  // the attempt was stopped
            continue;   // the controller's own time-outs pace the attempts
        }
        clientSpecifiedMode_ = false;
        setStep(ConnectionStep::Connected);
        info("Connect");
        engine().flushDnsCache();
        uint32_t error = 0;
        if (!startStatisticsThread(error)) {
            info("Can not start statics thread");
            setStep(ConnectionStep::Disconnecting);
            runTeardown(true, true, 5);
            setStep(ConnectionStep::Disconnected);
        }
        break;
    }
    reconnecting_ = false;
    lock_.unlock();
}

void ConnectionApi::resetForTests()
{
    std::string ignored;
    if (initialised_ && step() != ConnectionStep::Disconnected)
        disconnect(&ignored);
    autoReconnect_ = false;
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
    clientSpecifiedMode_ = false;
    engine_ = nullptr;
    counters_ = nullptr;
    events_.reset();
}

}  // namespace vt
