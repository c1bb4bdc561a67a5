/*
 * Turns one TunnelConfig into the text of four configuration files: charon's daemon settings, the
 * swanctl connection with its secret, xl2tpd's LAC section and pppd's options. Each builder
 * depends only on the config and the session-folder paths from the header. The files find each
 * other through those paths: xl2tpd's pppoptfile names the pppd options file, and charon's vici
 * socket is the one swanctl is later given. The user name, password and pre-shared key pass
 * through pppQuoted or hexSecret before they enter a file. The entry name and gateway address are
 * written as they are.
 */
#include "tools/tunneld/config_files.h"

namespace vt::tunneld {

namespace {

// IKEv1 main mode with the pre-shared key and ESP in transport mode for
// L2TP (UDP 1701 at both ends), with the proposals common L2TP/IPsec
// gateways accept.
constexpr char kIkeProposals[] = "aes256-sha256-modp2048,aes128-sha256-modp2048,aes256-sha1-modp2048,"
                                 "aes128-sha1-modp2048,aes256-sha1-modp1024,aes128-sha1-modp1024,3des-sha1-modp1024";
// Lists the same ciphers in the same order as the IKE list, without the DH groups.
constexpr char kEspProposals[] = "aes256-sha256,aes128-sha256,aes256-sha1,aes128-sha1,3des-sha1";

}  // namespace

std::string pppQuoted(const std::string& word)
{
    std::string quoted = "\"";
    // Only a double quote and a backslash get a backslash put before them; every other byte, line
    // breaks included, is copied as it is, so a"b becomes "a\"b".
    for (const char c : word) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string hexSecret(const std::string& secret)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex = "0x";
    // Reading bytes as unsigned keeps the shift in range for bytes of 0x80 and above; each byte
    // gives two lowercase digits, high half first, so "Ab" gives 0x4162.
    for (const unsigned char c : secret) {
        hex += digits[c >> 4];
        hex += digits[c & 0xf];
    }
    return hex;
}

std::string charonSettings(const TunnelConfig& config)
{
    // The journal is off and a file log at level 1, flushed per line, is used because
    // negotiateIpsec reads it while it grows. With timeout 2.0, base 1.5 and 3 tries, charon waits
    // about 2, 3, 4.5 and 6.75 s, some 16 s in all, before giving up. Routes and virtual IPs are
    // not installed, and the vici socket lives in the session folder.
    return "# Written by veltrane-tunneld for one tunnel; removed at hang-up.\n"
           "charon-systemd {\n"
           "  journal { default = -1 }\n"
           "  filelog { tunnel { path = " + charonLogPath(config).string() + "\n"
           "    default = 1\n"
           "    flush_line = yes\n"
           "  } }\n"
           "}\n"
           "charon {\n"
           "  load_modular = yes\n"
           "  install_routes = no\n"
           "  install_virtual_ip = no\n"
           "  retransmit_tries = 3\n"
           "  retransmit_timeout = 2.0\n"
           "  retransmit_base = 1.5\n"
           "  plugins {\n"
           "    include /etc/strongswan.d/charon/*.conf\n"
           "    vici { socket = unix://" + viciPath(config).string() + " }\n"
           "    resolve { load = no }\n"
           "  }\n"
           "}\n";
}

std::string swanctlConnection(const TunnelConfig& config)
{
    // version = 1 selects IKEv1. The child is named l2tp, the name negotiateIpsec passes to
    // --child. The reqid line appears only when reqid is nonzero. The secret is matched to the
    // gateway's address as its id.
    return "connections {\n"
           "  " + config.entry + " {\n"
           "    version = 1\n"
           "    remote_addrs = " + config.gatewayIp + "\n"
           "    proposals = " + kIkeProposals + "\n"
           "    local { auth = psk }\n"
           "    remote { auth = psk }\n"
           "    children {\n"
           "      l2tp {\n"
           "        mode = transport\n" +
           (config.reqid ? "        reqid = " + std::to_string(config.reqid) + "\n" : std::string()) +
           "        local_ts = dynamic[udp/1701]\n"
           "        remote_ts = dynamic[udp/1701]\n"
           "        esp_proposals = " + kEspProposals + "\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}\n"
           "secrets {\n"
           "  ike-tunnel {\n"
           "    id = " + config.gatewayIp + "\n"
           "    secret = " + hexSecret(config.preSharedKey) + "\n"
           "  }\n"
           "}\n";
}

std::string xl2tpdSettings(const TunnelConfig& config)
{
    // Autodial and redial are off, so xl2tpd dials only when bringUpPpp writes "c <entry>" to its
    // control pipe, which names this LAC section, and it does not dial again after a drop.
    return "[global]\n"
           "port = 1701\n"
           "access control = yes\n"
           "\n"
           "[lac " + config.entry + "]\n"
           "lns = " + config.gatewayIp + "\n"
           "pppoptfile = " + pppOptionsPath(config).string() + "\n"
           "length bit = yes\n"
           "redial = no\n"
           "autodial = no\n";
}

std::string pppOptions(const TunnelConfig& config)
{
    // ifname names the interface after the entry, which bringUpPpp polls for an address. The
    // logfile is the one bringUpPpp and applyDns search for an authentication failure and the DNS
    // servers, and usepeerdns asks the gateway for those servers.
    std::string text = "ifname " + config.entry + "\n"
                       "name " + pppQuoted(config.user) + "\n"
                       "password " + pppQuoted(config.password) + "\n"
                       "logfile " + pppLogPath(config).string() + "\n"
                       "noauth\n"
                       "refuse-pap\n"
                       "refuse-eap\n"
                       "noccp\n"
                       "ipcp-accept-local\n"
                       "ipcp-accept-remote\n"
                       "usepeerdns\n"
                       "mtu 1400\n"
                       "mru 1400\n"
                       "lcp-echo-interval 30\n"
                       "lcp-echo-failure 4\n";
    // With defaultRoute, replacedefaultroute lets pppd put its default route in place of one that
    // already exists; otherwise nodefaultroute keeps the default route off the tunnel.
    text += config.defaultRoute ? "defaultroute\nreplacedefaultroute\n" : "nodefaultroute\n";
    return text;
}

}  // namespace vt::tunneld
