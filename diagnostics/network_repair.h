// The machine checks behind the repair offers: whether the HTTP stack may use
// TLS 1.2 and whether a proxy is switched on (the user's Internet settings,
// platform/internet_settings.h), and the L2TP registry repair that the
// datapath service performs. Every registry step logs a DEBUG line.
//
// Threads: any; nothing here keeps state.
#pragma once

#include <cstdint>

namespace vt {

struct SecureProtocols {
    bool read = false;   // the value could be read
    bool tls12 = false;  // TLS 1.2 is enabled (bit 0x800)
};

SecureProtocols QuerySecureProtocols();

// True exactly when "ProxyEnable" reads 1; unreadable counts as no proxy.
bool IsProxyEnabled();

// One call of the datapath service's L2TP registry repair; true on success.
bool RepairL2tpRegistry();

}  // namespace vt
