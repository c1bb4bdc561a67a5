// The tunnels the helper runs: one at a time, each in a session folder of
// its own (root only) with its configuration, charon and xl2tpd (which
// starts pppd). A dial builds it step by step: configuration, the two
// daemons, IKEv1 and the ESP security association for UDP 1701, then L2TP
// and PPP up to an addressed ppp interface named after the connection,
// whose DNS servers then go to the system's DNS manager. Afterwards the
// owner adds and removes the tunnel's routes (routes.h).
//
// A tunnel belongs to the process that dialled it: only that user (or
// root) may see, route or end it, and it ends when that process ends. A
// failed dial keeps what it built until its hang-up (or the owner's next
// dial); a hang-up removes everything: the link's DNS, the daemons, the
// security associations and policies of this tunnel, its routes (putting
// back what they replaced) and the folder.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/daemon_process.h"
#include "tools/tunneld/config_files.h"
#include "tools/tunneld/routes.h"
#include "tools/tunneld/tool_run.h"

namespace vt::tunneld {

struct DialRequest {
    std::string entry, gateway, user, password, preSharedKey;
    bool defaultRoute = false;
};

// The process that asks (as the kernel reported it).
struct Owner {
    uid_t uid = 0;
    pid_t pid = 0;  // 0: no process to follow (tests that call directly)
};

struct ConnectionInfo {
    uint64_t handle = 0;
    std::string entry;
    std::string state;  // "connecting", "connected", "disconnected"
};

// Where the programs are (fixed paths: nothing is looked up on PATH).
struct Programs {
    std::filesystem::path charon = "/usr/sbin/charon-systemd";
    std::filesystem::path swanctl = "/usr/sbin/swanctl";
    std::filesystem::path xl2tpd = "/usr/sbin/xl2tpd";
    std::filesystem::path pppd = "/usr/sbin/pppd";
    std::filesystem::path ip = "/sbin/ip";
    std::filesystem::path resolvconf = "/sbin/resolvconf";
};

inline constexpr size_t kMaxRouteDestinations = 8192;

class Sessions {
public:
    Sessions(std::filesystem::path stateFolder, Programs programs);
    ~Sessions();

    // Checks the request; 87 with the reason when it cannot be dialled.
    static Outcome validate(const DialRequest& request);
    Outcome dial(const DialRequest& request, Owner owner, uint64_t& handle);
    // Ends the tunnel and removes all it built. 6 for an unknown handle, 5
    // for another user's tunnel (root may end any).
    Outcome hangUp(uint64_t handle, uid_t caller);
    // 0 and the state, or 6 once the tunnel is gone.
    Outcome state(uint64_t handle, uid_t caller, std::string& state);
    // Adds (`add`) or removes the tunnel's routes to `destinations`,
    // through the tunnel or outside it (`way`; a removal without one
    // removes either). `interfaceIndex` is the tunnel interface's index.
    Outcome routes(uint64_t handle, uid_t caller, bool add, std::optional<RouteWay> way,
                   const std::vector<std::string>& destinations, int& interfaceIndex);
    std::vector<ConnectionInfo> list(uid_t caller);
    void hangUpAll();
    // Removes what an earlier run of the helper left behind.
    void clearLeftovers();

private:
    struct Session;
    using SessionPtr = std::shared_ptr<Session>;

    Outcome build(Session& session);
    Outcome startCharon(Session& session);
    Outcome startXl2tpd(Session& session);
    Outcome negotiateIpsec(Session& session);
    Outcome bringUpPpp(Session& session);
    void applyDns(Session& session);
    void tearDown(Session& session);
    SessionPtr find(uint64_t handle);
    SessionPtr findOwned(uint64_t handle, uid_t caller, Outcome& refused);
    bool linkAlive(Session& session);
    void watchOwners();
    void wakeWatcher();

    std::filesystem::path folder_;
    Programs programs_;
    std::mutex mutex_;
    std::map<uint64_t, SessionPtr> sessions_;
    uint64_t nextHandle_ = 1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

// What the kernel lacks for PPP (empty when /dev/ppp can be used).
std::string missingPppSupport();

}  // namespace vt::tunneld
