// A host-info port with facts set by the test. Random bytes count up from
// `nextRandomByte` so that generated values are known in advance.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_info.h"

namespace vt::test {

class FakeHostInfo final : public platform::HostInfo {
public:
    struct Text {
        uint32_t error = 2;  // not found until the test sets a text
        std::string text;
    };

    uint32_t openFirmwareDescription() override;
    uint32_t readFirmwareField(platform::FirmwareField field, std::string& out) override;
    uint32_t readMachineId(std::string& out) override;
    uint32_t readHostName(std::string& out) override;
    uint32_t listIpv4Addresses(std::vector<platform::Ipv4Address>& out) override;
    platform::OsFacts readOsFacts() override;
    uint32_t randomBytes(uint8_t* out, size_t size) override;

    void setFirmware(platform::FirmwareField field, std::string text) { firmware[field] = {0, std::move(text)}; }
    void failFirmware(platform::FirmwareField field, uint32_t error) { firmware[field] = {error, {}}; }
    // Adds "a.b.c.d/prefix" on interface `index`.
    void addAddress(uint32_t index, const std::string& addressWithPrefix);
    // A Windows host with RtlGetVersion and GetProductInfo answering.
    void setWindows(uint32_t major, uint32_t minor, uint32_t build, uint32_t productType, uint32_t productInfoType);

    uint32_t firmwareOpenError = 0;
    std::map<platform::FirmwareField, Text> firmware;
    Text machineId;
    Text hostName{0, "fakehost"};
    uint32_t addressError = 0;
    std::vector<platform::Ipv4Address> addresses;
    platform::OsFacts os;
    uint32_t randomError = 0;
    uint8_t nextRandomByte = 0;

private:
    std::mutex mutex_;
};

// Installs a host-info port for the lifetime of the object.
class ScopedHostInfo {
public:
    explicit ScopedHostInfo(platform::HostInfo& info) { platform::setHostInfo(&info); }
    ~ScopedHostInfo() { platform::setHostInfo(nullptr); }
    ScopedHostInfo(const ScopedHostInfo&) = delete;
    ScopedHostInfo& operator=(const ScopedHostInfo&) = delete;
};

}  // namespace vt::test
