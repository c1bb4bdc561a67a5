/*
 * Answers internet-setting queries from fixed values and the environment. TLS 1.2 and 1.3 are
 * always reported as enabled, and writes are refused. The proxy counts as on when any of the
 * listed proxy variables is non-empty. An object set through setInternetSettings replaces this
 * one.
 */
#include "platform/internet_settings.h"

#include <atomic>
#include <cstdlib>

namespace vt::platform {

namespace {

constexpr uint32_t kErrorNotSupported = 50;

class LinuxInternetSettings final : public InternetSettings {
public:
    uint32_t open() override { return 0; }

    uint32_t readSecureProtocols(uint32_t& mask) override
    {
        mask = kSecureProtocolTls12 | kSecureProtocolTls13;
        return 0;
    }

    // Nothing here can switch a TLS version off or on.
    uint32_t writeSecureProtocols(uint32_t) override { return kErrorNotSupported; }

    uint32_t readProxyEnable(uint32_t& enabled) override
    {
        enabled = 0;
        // The variables' values are never parsed; any one non-empty value is enough.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
            const char* value = std::getenv(name);
            if (value && *value)
                enabled = 1;
        }
        return 0;
    }
};

std::atomic<InternetSettings*> g_installed{nullptr};

}  // namespace

InternetSettings& internetSettings()
{
    static LinuxInternetSettings real;
    InternetSettings* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setInternetSettings(InternetSettings* settings) { g_installed.store(settings, std::memory_order_release); }

}  // namespace vt::platform
