// The configuration files of one tunnel: strongSwan's daemon settings and
// connection (the pre-shared key as hexadecimal, so that no character of it
// can change the file's syntax), xl2tpd's and pppd's options (the user name
// and password quoted the way pppd reads quoted words). All are written by
// the helper into its session folder, readable by root only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::tunneld {

struct TunnelConfig {
    std::string entry;        // the connection's name (also the ppp interface's)
    std::string gatewayIp;    // the gateway's resolved address
    std::string user;
    std::string password;
    std::string preSharedKey;
    bool defaultRoute = false;  // the default route goes through the tunnel
    uint32_t reqid = 0;         // the child SA's request id (0: charon chooses)
    std::filesystem::path folder;  // the session folder
};

std::string charonSettings(const TunnelConfig& config);
std::string swanctlConnection(const TunnelConfig& config);
std::string xl2tpdSettings(const TunnelConfig& config);
std::string pppOptions(const TunnelConfig& config);

// A word in double quotes with backslash escapes, as pppd reads it.
std::string pppQuoted(const std::string& word);
// "0x" and the bytes in hexadecimal, as strongSwan reads binary secrets.
std::string hexSecret(const std::string& secret);

// The paths inside the session folder.
inline std::filesystem::path charonSettingsPath(const TunnelConfig& c) { return c.folder / "strongswan.conf"; }
inline std::filesystem::path swanctlPath(const TunnelConfig& c) { return c.folder / "swanctl.conf"; }
inline std::filesystem::path viciPath(const TunnelConfig& c) { return c.folder / "charon.vici"; }
inline std::filesystem::path charonLogPath(const TunnelConfig& c) { return c.folder / "charon.log"; }
inline std::filesystem::path xl2tpdSettingsPath(const TunnelConfig& c) { return c.folder / "xl2tpd.conf"; }
inline std::filesystem::path xl2tpdControlPath(const TunnelConfig& c) { return c.folder / "xl2tpd.control"; }
inline std::filesystem::path xl2tpdSecretsPath(const TunnelConfig& c) { return c.folder / "l2tp-secrets"; }
inline std::filesystem::path xl2tpdPidPath(const TunnelConfig& c) { return c.folder / "xl2tpd.pid"; }
inline std::filesystem::path xl2tpdLogPath(const TunnelConfig& c) { return c.folder / "xl2tpd.log"; }
inline std::filesystem::path pppOptionsPath(const TunnelConfig& c) { return c.folder / "options.ppp"; }
inline std::filesystem::path pppLogPath(const TunnelConfig& c) { return c.folder / "pppd.log"; }
inline std::filesystem::path notifyPath(const TunnelConfig& c) { return c.folder / "notify.sock"; }

}  // namespace vt::tunneld
