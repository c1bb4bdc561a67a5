// The user's Internet settings that the system's HTTP stack follows (the
// Windows "Internet Settings" key): which TLS versions it may use
// ("SecureProtocols", a bit mask) and whether a proxy is switched on
// ("ProxyEnable"). Results are 0 or a platform error number.
//
// Linux has no such switch: the stack (libcurl with OpenSSL) always offers
// TLS 1.2 and 1.3, so the mask reads as those two and is never written, and
// a proxy is on when a proxy variable is set. Tests install a fake.
#pragma once

#include <cstdint>

namespace vt::platform {

inline constexpr uint32_t kSecureProtocolTls12 = 0x800;
inline constexpr uint32_t kSecureProtocolTls13 = 0x2000;

class InternetSettings {
public:
    virtual ~InternetSettings() = default;
    // Opens the settings for reading and writing.
    virtual uint32_t open() = 0;
    virtual uint32_t readSecureProtocols(uint32_t& mask) = 0;
    virtual uint32_t writeSecureProtocols(uint32_t mask) = 0;
    virtual uint32_t readProxyEnable(uint32_t& enabled) = 0;
};

// The process's port; nullptr restores the real one.
InternetSettings& internetSettings();
void setInternetSettings(InternetSettings* settings);

}  // namespace vt::platform
