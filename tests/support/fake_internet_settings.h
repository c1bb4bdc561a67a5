// The user's Internet settings (platform/internet_settings.h) as a test
// sets them: the TLS mask, the proxy switch and an error for any step.
// Installed for its lifetime.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/internet_settings.h"

namespace vt::test {

class FakeInternetSettings final : public platform::InternetSettings {
public:
    FakeInternetSettings() { platform::setInternetSettings(this); }
    ~FakeInternetSettings() override { platform::setInternetSettings(nullptr); }
    FakeInternetSettings(const FakeInternetSettings&) = delete;
    FakeInternetSettings& operator=(const FakeInternetSettings&) = delete;

    uint32_t mask = 0;  // TLS 1.2 off
    uint32_t proxyEnable = 0;
    uint32_t openError = 0, readError = 0, writeError = 0, proxyError = 0;
    std::optional<uint32_t> written;

    uint32_t open() override { return openError; }
    uint32_t readSecureProtocols(uint32_t& out) override
    {
        out = mask;
        return readError;
    }
    uint32_t writeSecureProtocols(uint32_t value) override
    {
        if (writeError)
            return writeError;
        written = mask = value;
        return 0;
    }
    uint32_t readProxyEnable(uint32_t& enabled) override
    {
        enabled = proxyEnable;
        return proxyError;
    }
};

}  // namespace vt::test
