// The tunnels the helper runs: one at a time, each in a
// session folder of its own (root only) with its configuration, charon and
// xl2tpd (which starts pppd). A dial builds it step by step: configuration,
// the two daemons, IKEv1 and the ESP security association for UDP 1701,
// then L2TP and PPP up to an addressed ppp interface named after the
// connection. A failed dial keeps what it built until its hang-up (or the
// caller's next dial); a hang-up removes everything: daemons, every
// security association and policy towards the gateway, the gateway's route
// and the folder.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/daemon_process.h"
#include "tools/tunneld/config_files.h"

namespace vt::tunneld {

struct Outcome {
    uint32_t code = 0;  // 0 or a remote-access error number
    std::string text;   // what failed, in words
};

struct DialRequest {
    std::string entry, gateway, user, password, preSharedKey;
    bool defaultRoute = false;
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
};

class Sessions {
public:
    Sessions(std::filesystem::path stateFolder, Programs programs);
    ~Sessions();

    // Checks the request; 87 with the reason when it cannot be dialled.
    static Outcome validate(const DialRequest& request);
    Outcome dial(const DialRequest& request, uid_t owner, uint64_t& handle);
    // Ends the tunnel and removes all it built. 6 for an unknown handle, 5
    // for another user's tunnel (root may end any).
    Outcome hangUp(uint64_t handle, uid_t caller);
    // 0 and the state, or 6 once the tunnel is gone.
    Outcome state(uint64_t handle, uid_t caller, std::string& state);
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
    void tearDown(Session& session);
    void removeSecurityAssociations(const std::string& gatewayIp);
    SessionPtr find(uint64_t handle);
    bool linkAlive(Session& session);

    std::filesystem::path folder_;
    Programs programs_;
    std::mutex mutex_;
    std::map<uint64_t, SessionPtr> sessions_;
    uint64_t nextHandle_ = 1;
};

// What the kernel lacks for PPP (empty when /dev/ppp can be used).
std::string missingPppSupport();

}  // namespace vt::tunneld
