// The loopback tunnel backend: a simulated remote-access service inside the
// process, what the tests and the demo dial when they choose it
// (VT_TUNNEL_BACKEND=simulator, or setTunnelBackend()); never the default. A dial reads the entry back from the phone
// book, checks that it is a VPN entry with a gateway and a stored
// pre-shared key, and then follows the script: by default it connects at
// once. Tests script results, delays (platform clock) and drops. Nothing
// leaves the machine and nothing is logged; secrets stay in memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/tunnel_backend.h"

namespace vt::platform {

class LoopbackTunnel final : public TunnelBackend {
public:
    struct DialScript {
        uint32_t result = 0;    // 0: the dial connects
        uint32_t delayMs = 0;   // platform-clock time the dial takes
        bool handleOnFailure = true;  // a failed dial still hands back a handle
    };
    // What the last dial saw (never the password or the key).
    struct DialRecord {
        std::string entryName;
        std::string gateway;
        std::string userName;
        std::map<std::string, std::string> properties;  // the entry's lines
    };

    uint32_t setPreSharedKey(const std::filesystem::path& phoneBook, const std::string& entryName,
                             const std::string& key) override;
    uint32_t dial(const std::filesystem::path& phoneBook, const std::string& entryName, const std::string& userName,
                  const std::string& password, TunnelHandle& handle) override;
    uint32_t hangUp(TunnelHandle handle) override;
    uint32_t connectionState(TunnelHandle handle, TunnelState& state) override;
    uint32_t enumConnections(size_t capacity, std::vector<TunnelConnection>& out, size_t& needed) override;
    uint32_t readMachineValue(const std::string& keyPath, const std::string& name, uint32_t& value) override;
    std::string name() const override { return kTunnelBackendSimulator; }
    // A connected tunnel shows as an interface described by its entry name
    // whose counters grow with the platform clock (kSimulatedSentPerSecond
    // and kSimulatedReceivedPerSecond), as a real tunnel's would.
    void appendSimulatedInterfaces(std::vector<InterfaceRow>& rows) override;
    static constexpr uint64_t kSimulatedSentPerSecond = 1500;
    static constexpr uint64_t kSimulatedReceivedPerSecond = 6000;
    static constexpr uint32_t kSimulatedIndexBase = 9000;

    // Script: the next dials take these outcomes in turn; afterwards dials connect.
    void scriptDial(DialScript script);
    // Only this key (and user name and password) is accepted from now on;
    // others fail with 789 (691). Empty: any non-empty value.
    void expectCredentials(std::string key, std::string userName, std::string password);
    // The connection ends as if the gateway dropped it (the handle goes invalid).
    void drop(TunnelHandle handle);
    void dropAll();
    // After a hang-up the connection answers "still there" this many times.
    void setHangUpLinger(int statusQueries);
    // A connection that exists before the client starts (a leftover).
    TunnelHandle addConnection(const std::string& entryName, TunnelState state);
    // Machine values; nullopt removes one.
    void setMachineValue(const std::string& keyPath, const std::string& name, std::optional<uint32_t> value);

    int dialCount() const;
    int hangUpCount() const;
    std::optional<DialRecord> lastDial() const;
    bool keyMatches(const std::filesystem::path& phoneBook, const std::string& entryName, const std::string& key) const;
    // Clears scripts, connections, keys and counters.
    void reset();

private:
    struct Connection {
        std::string entryName;
        TunnelState state = TunnelState::Connecting;
        bool hungUp = false;
        int linger = 0;
        MonoTime connectedAt{};
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DialScript> scripts_;
    std::map<std::pair<std::string, std::string>, std::string> keys_;
    std::optional<std::string> expectedKey_, expectedUser_, expectedPassword_;
    std::map<TunnelHandle, Connection> connections_;
    std::map<std::pair<std::string, std::string>, uint32_t> machineValues_;
    TunnelHandle nextHandle_ = 0x5000;
    int hangUpLinger_ = 0;
    int dials_ = 0;
    int hangUps_ = 0;
    std::optional<DialRecord> lastDial_;
};

// The process's loopback backend (tunnelBackend() when the simulator is chosen).
LoopbackTunnel& loopbackTunnel();

}  // namespace vt::platform
