/*
 * Simulates a remote-access service in memory for tests. One mutex guards all state: stored
 * pre-shared keys keyed by phone-book path and entry name, a queue of scripted dial outcomes, the
 * connections by handle, and the expected credentials and machine values tests set. A dial reads
 * the entry, takes the next script, registers a Connecting connection, checks the entry and
 * credentials, and may wait on the platform clock; hangUp and drop notify changed_ so that wait
 * ends early and the dial reports a user disconnect. Tests read back counters and the last dial
 * record.
 */
#include "platform/linux/loopback_tunnel.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/linux/phone_book_section.h"

namespace vt::platform {

uint32_t LoopbackTunnel::setPreSharedKey(const std::filesystem::path& phoneBook, const std::string& entryName,
                                         const std::string& key)
{
    std::map<std::string, std::string> properties;
    // The key is stored only for an entry that exists in the phone book; otherwise nothing
    // changes.
    if (!readPhoneBookSection(phoneBook, entryName, properties))
        return kTunnelErrorEntryNotFound;
    std::lock_guard<std::mutex> guard(mutex_);
    keys_[{phoneBook.string(), entryName}] = key;
    return 0;
}

uint32_t LoopbackTunnel::dial(const std::filesystem::path& phoneBook, const std::string& entryName,
                              const std::string& userName, const std::string& password, TunnelHandle& handle)
{
    handle = 0;
    // The record keeps the user name but never the password or key.
    DialRecord record{entryName, {}, userName, {}};
    const bool haveEntry = readPhoneBookSection(phoneBook, entryName, record.properties);
    // operator[] adds an empty PhoneNumber when the entry has none, which then fails the gateway
    // check.
    record.gateway = record.properties["PhoneNumber"];

    std::unique_lock<std::mutex> lock(mutex_);
    // Counted and recorded even when the entry is missing, before any handle is made.
    ++dials_;
    lastDial_ = record;
    if (!haveEntry)
        return kTunnelErrorEntryNotFound;
    DialScript script;
    // With no script queued the default applies: result 0 and no delay, so the dial connects at
    // once.
    if (!scripts_.empty()) {
        script = scripts_.front();
        scripts_.pop_front();
    }
    // Handles count up from nextHandle_, so the first is 0x5001; reset does not rewind them.
    const TunnelHandle mine = ++nextHandle_;
    connections_[mine] = Connection{entryName, TunnelState::Connecting, false, 0};
    handle = mine;

    // Checks run only when the script asks for success, in this order: a gateway and DeviceType
    // vpn, then a stored non-empty key matching any expected one, then a non-empty user name and
    // password matching any expected ones. A scripted error skips all checks.
    uint32_t result = script.result;
    if (result == 0) {
        const auto key = keys_.find({phoneBook.string(), entryName});
        if (record.gateway.empty() || record.properties["DeviceType"] != "vpn")
            result = kTunnelErrorRemoteNotResponding;
        else if (key == keys_.end() || key->second.empty() || (expectedKey_ && key->second != *expectedKey_))
            result = kTunnelErrorSecurityLayer;
        else if (userName.empty() || password.empty() || (expectedUser_ && userName != *expectedUser_) ||
                 (expectedPassword_ && password != *expectedPassword_))
            result = kTunnelErrorAuthenticationFailed;
    }
    if (script.delayMs > 0) {
        const MonoTime deadline = clock().deadlineAfter(script.delayMs);
        // The lock is released while waiting, so hangUp or drop on this handle can run and end the
        // wait early.
        clock().waitUntil(lock, changed_, deadline, [&] {
            const auto found = connections_.find(mine);
            return found == connections_.end() || found->second.hungUp;
        });
    }
    const auto found = connections_.find(mine);
    // A hang-up or drop during the dial overrides any result, including a scripted error.
    if (found == connections_.end() || found->second.hungUp) {
        result = kTunnelErrorUserDisconnected;
    } else if (result == 0) {
        found->second.state = TunnelState::Connected;
        found->second.connectedAt = clock().now();
        return 0;
    }
    if (found != connections_.end())
        found->second.state = TunnelState::Disconnected;
    // By default a failed dial keeps its Disconnected connection and handle, which stays listed
    // until hung up or dropped.
    if (!script.handleOnFailure) {
        connections_.erase(mine);
        handle = 0;
    }
    return result;
}

void LoopbackTunnel::appendSimulatedInterfaces(std::vector<InterfaceRow>& rows)
{
    const MonoTime now = clock().now();
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [handle, connection] : connections_) {
        if (connection.state != TunnelState::Connected || connection.hungUp)
            continue;
        // Negative spans count as zero. After 2000 ms up, outOctets is 2000 * 1500 / 1000 = 3000
        // and inOctets 12000; handle 0x5001 gets index 9000 + 1 = 9001.
        const auto upMs = static_cast<uint64_t>(
            std::max<int64_t>(0, std::chrono::duration_cast<Millis>(now - connection.connectedAt).count()));
        InterfaceRow row;
        row.description = connection.entryName;
        row.index = kSimulatedIndexBase + static_cast<uint32_t>(handle & 0xfff);
        row.type = kIfTypePpp;
        row.outOctets = upMs * kSimulatedSentPerSecond / 1000;
        row.inOctets = upMs * kSimulatedReceivedPerSecond / 1000;
        rows.push_back(std::move(row));
    }
}

uint32_t LoopbackTunnel::hangUp(TunnelHandle handle)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = connections_.find(handle);
    if (found == connections_.end())
        return kTunnelErrorInvalidHandle;
    ++hangUps_;
    found->second.hungUp = true;
    found->second.state = TunnelState::Disconnected;
    found->second.linger = hangUpLinger_;
    // With no linger set the connection is removed at once; otherwise it stays Disconnected for
    // that many status queries.
    if (found->second.linger <= 0)
        connections_.erase(found);
    // Wakes a dial still waiting out its scripted delay on this connection.
    changed_.notify_all();
    return 0;
}

uint32_t LoopbackTunnel::connectionState(TunnelHandle handle, TunnelState& state)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = connections_.find(handle);
    if (found == connections_.end())
        return kTunnelErrorInvalidHandle;
    state = found->second.state;
    // Each query of a hung-up connection spends one linger: with linger 2, two queries return
    // Disconnected and the second removes it, so a third gets the invalid-handle error.
    if (found->second.hungUp && --found->second.linger <= 0)
        connections_.erase(found);
    return 0;
}

uint32_t LoopbackTunnel::enumConnections(size_t capacity, std::vector<TunnelConnection>& out, size_t& needed)
{
    std::lock_guard<std::mutex> guard(mutex_);
    out.clear();
    // needed is set before the size check, so a caller can retry with that capacity; out stays
    // empty on failure.
    needed = connections_.size();
    if (needed > capacity)
        return kTunnelErrorBufferTooSmall;
    for (const auto& [handle, connection] : connections_)
        out.push_back({handle, connection.entryName, connection.state});
    return 0;
}

uint32_t LoopbackTunnel::readMachineValue(const std::string& keyPath, const std::string& name, uint32_t& value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = machineValues_.find({keyPath, name});
    // A value never set returns 2 and leaves value untouched.
    if (found == machineValues_.end())
        return 2;
    value = found->second;
    return 0;
}

void LoopbackTunnel::scriptDial(DialScript script)
{
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.push_back(script);
}

void LoopbackTunnel::expectCredentials(std::string key, std::string userName, std::string password)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // An empty argument clears that expectation, so any non-empty value passes.
    const auto orNone = [](std::string text) { return text.empty() ? std::nullopt : std::optional(std::move(text)); };
    expectedKey_ = orNone(std::move(key));
    expectedUser_ = orNone(std::move(userName));
    expectedPassword_ = orNone(std::move(password));
}

// Unlike hangUp, the connection goes at once with no linger and the hang-up count is not raised.
void LoopbackTunnel::drop(TunnelHandle handle)
{
    std::lock_guard<std::mutex> guard(mutex_);
    connections_.erase(handle);
    changed_.notify_all();
}

void LoopbackTunnel::dropAll()
{
    std::lock_guard<std::mutex> guard(mutex_);
    connections_.clear();
    changed_.notify_all();
}

void LoopbackTunnel::setHangUpLinger(int statusQueries)
{
    std::lock_guard<std::mutex> guard(mutex_);
    hangUpLinger_ = statusQueries;
}

TunnelHandle LoopbackTunnel::addConnection(const std::string& entryName, TunnelState state)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Takes its handle from the same counter as dial, so handles never collide.
    const TunnelHandle handle = ++nextHandle_;
    connections_[handle] = Connection{entryName, state, false, 0};
    return handle;
}

void LoopbackTunnel::setMachineValue(const std::string& keyPath, const std::string& name,
                                     std::optional<uint32_t> value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (value)
        machineValues_[{keyPath, name}] = *value;
    else
        machineValues_.erase({keyPath, name});
}

int LoopbackTunnel::dialCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return dials_;
}

int LoopbackTunnel::hangUpCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return hangUps_;
}

std::optional<LoopbackTunnel::DialRecord> LoopbackTunnel::lastDial() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lastDial_;
}

bool LoopbackTunnel::keyMatches(const std::filesystem::path& phoneBook, const std::string& entryName,
                                const std::string& key) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = keys_.find({phoneBook.string(), entryName});
    return found != keys_.end() && found->second == key;
}

// nextHandle_ is kept, so handles stay unique across resets.
void LoopbackTunnel::reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.clear();
    keys_.clear();
    expectedKey_.reset();
    expectedUser_.reset();
    expectedPassword_.reset();
    connections_.clear();
    machineValues_.clear();
    hangUpLinger_ = 0;
    dials_ = 0;
    hangUps_ = 0;
    lastDial_.reset();
    changed_.notify_all();
}

LoopbackTunnel& loopbackTunnel()
{
    // A function-local static, built on the first call; later calls return the same instance.
    static LoopbackTunnel tunnel;
    return tunnel;
}


}  // namespace vt::platform
