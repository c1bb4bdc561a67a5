/*
 * Holds the controller's single process-wide state object, created on first use. A mutex guards
 * the installed environment and the stored values. The event and flag accessors return the
 * installed object when one was given and the state's own object otherwise, so callers work with
 * or without a composition root. The tunnel index is kept in linkRouteState() rather than here.
 */
#include "connection/controller_state.h"

#include "connection/link_statistics.h"

namespace vt {

ControllerState& controllerState()
{
    // A function-local static, built once on the first call; the language guarantees a single
    // construction even when first calls race.
    static ControllerState state;
    return state;
}

void installControllerEnvironment(const ControllerEnvironment& environment)
{
    ControllerState& state = controllerState();
    std::lock_guard<std::mutex> guard(state.mutex_);
    state.environment_ = environment;
}

// Only sets the flag; nothing in this file clears it except resetForTests.
void DialWatchdogFired() { controllerState().dialTimeout = true; }

platform::MessageTarget* ControllerState::mainWindow() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return environment_.mainWindow;
}

platform::Event& ControllerState::cancelConnect()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the lookup is guarded: the caller waits on the returned reference outside the lock.
    return environment_.cancelConnect ? *environment_.cancelConnect : ownCancel_;
}

platform::Event& ControllerState::connectionEvent()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return environment_.connectionEvent ? *environment_.connectionEvent : ownConnection_;
}

platform::Event& ControllerState::disconnectionEvent()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return environment_.disconnectionEvent ? *environment_.disconnectionEvent : ownDisconnection_;
}

std::atomic<bool>& ControllerState::clientSpecifiedMode()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return environment_.clientSpecifiedMode ? *environment_.clientSpecifiedMode : ownClientSpecifiedMode_;
}

ControllerHooks ControllerState::hooks() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return environment_.hooks;
}

std::string ControllerState::routeList() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return routeList_;
}

void ControllerState::setRouteList(std::string list)
{
    std::lock_guard<std::mutex> guard(mutex_);
    routeList_ = std::move(list);
}

std::string ControllerState::addedRoutes() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return addedRoutes_;
}

void ControllerState::addRoutes(std::string_view list)
{
    std::lock_guard<std::mutex> guard(mutex_);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view entry = list.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        const std::string padded = "," + addedRoutes_ + ",";
        if (padded.find("," + std::string(entry) + ",") != std::string::npos)
            continue;
        if (!addedRoutes_.empty())
            addedRoutes_ += ',';
        addedRoutes_ += entry;
    }
}

void ControllerState::clearAddedRoutes()
{
    std::lock_guard<std::mutex> guard(mutex_);
    addedRoutes_.clear();
}

// No lock: the index is an atomic in linkRouteState(), shared with code outside this state.
int32_t ControllerState::tunnelInterfaceIndex() const { return linkRouteState().tunnelIndex.load(); }

void ControllerState::setTunnelInterfaceIndex(int32_t index) { linkRouteState().tunnelIndex.store(index); }

int32_t ControllerState::datapathValue() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return datapathValue_;
}

void ControllerState::setDatapathValue(int32_t value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    datapathValue_ = value;
}

int32_t ControllerState::dcpeAddressCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return dcpeAddressCount_;
}

void ControllerState::setDcpeAddressCount(int32_t count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    dcpeAddressCount_ = count;
}

std::string ControllerState::communicationServers() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return communicationServers_;
}

void ControllerState::setCommunicationServers(std::string servers)
{
    std::lock_guard<std::mutex> guard(mutex_);
    communicationServers_ = std::move(servers);
}

ConnectionProfile ControllerState::profile() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return profile_;
}

void ControllerState::setProfile(const ConnectionProfile& profile)
{
    std::lock_guard<std::mutex> guard(mutex_);
    profile_ = profile;
}

void ControllerState::resetForTests()
{
    // The atomic flags are reset before the lock is taken, since they need none. The lock then
    // covers the environment, the state's own events and the stored values. The tunnel index goes
    // back to -1 in its shared place.
    stop = false;
    restartRasService = false;
    firstTimeout = false;
    retryCount = 0;
    popConnectFailed = false;
    dialTimeout = false;
    std::lock_guard<std::mutex> guard(mutex_);
    environment_ = {};
    ownCancel_.reset();
    ownConnection_.reset();
    ownDisconnection_.reset();
    ownClientSpecifiedMode_ = false;
    routeList_.clear();
    addedRoutes_.clear();
    linkRouteState().tunnelIndex = -1;
    datapathValue_ = 0;
    dcpeAddressCount_ = 0;
    communicationServers_.clear();
    profile_ = {};
}

}  // namespace vt
