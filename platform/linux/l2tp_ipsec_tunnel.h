// The real tunnel backend: L2TP over IPsec with the Linux stack. The client
// stays unprivileged; every operation is one request to the privileged
// helper veltrane-tunneld over its Unix socket (tools/tunneld), which runs
// strongSwan's charon (IKEv1 with the pre-shared key, ESP in transport mode
// for UDP 1701), xl2tpd and pppd. The pre-shared key stays in this process's
// memory until a dial hands it, with the password, to the helper over the
// socket; neither is ever put on a command line, in the environment or in a
// file of the user.
//
// The helper's socket is /run/veltrane-tunneld/tunneld.sock, or the path in
// VT_TUNNELD_SOCKET; the process at the other end must run as root. Without
// the helper a dial fails with 711 and says so. The helper also owns the
// tunnel's routes and DNS (ROUTES, FLUSHDNS).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/linux/tunnel_protocol.h"
#include "platform/tunnel_backend.h"

namespace vt::platform {

class L2tpIpsecTunnel final : public TunnelBackend {
public:
    uint32_t setPreSharedKey(const std::filesystem::path& phoneBook, const std::string& entryName,
                             const std::string& key) override;
    uint32_t dial(const std::filesystem::path& phoneBook, const std::string& entryName, const std::string& userName,
                  const std::string& password, TunnelHandle& handle) override;
    uint32_t hangUp(TunnelHandle handle) override;
    uint32_t connectionState(TunnelHandle handle, TunnelState& state) override;
    uint32_t enumConnections(size_t capacity, std::vector<TunnelConnection>& out, size_t& needed) override;
    // The values of the remote-access and IPsec policy keys do not exist on
    // Linux: always 2 (not found), which lets L2TP/IPsec go ahead.
    uint32_t readMachineValue(const std::string& keyPath, const std::string& name, uint32_t& value) override;
    bool ownsRoutes() const override { return true; }
    uint32_t addRoutes(TunnelHandle handle, const std::vector<std::string>& destinations, TunnelRouteWay way,
                       int32_t& interfaceIndex) override;
    uint32_t deleteRoutes(TunnelHandle handle, const std::vector<std::string>& destinations,
                          const TunnelRouteWay* way) override;
    uint32_t flushDnsCache() override;
    std::string name() const override { return "L2TP/IPsec (strongSwan, xl2tpd, pppd through veltrane-tunneld)"; }
    std::string failureText() const override;

    // The socket this backend talks to.
    static std::filesystem::path socketPath();
    // One request and its reply: 0 and the reply, or the code of what
    // failed on the way (711 when the helper does not answer), with the text.
    uint32_t request(const TunnelMessage& message, uint32_t timeoutMs, TunnelMessage& reply);

private:
    uint32_t fail(uint32_t code, std::string text);
    uint32_t replyCode(const TunnelMessage& reply);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> keys_;
    std::string failureText_;
};

}  // namespace vt::platform
