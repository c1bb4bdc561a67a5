// The system's network interface table (the Linux side of the IP Helper
// interface table): one row per interface with its description, type and
// byte counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

// Interface types as the interface table numbers them.
inline constexpr uint32_t kIfTypeOther = 1;
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypeLoopback = 24;
inline constexpr uint32_t kIfTypePpp = 23;
inline constexpr uint32_t kIfTypeIeee80211 = 71;  // wireless
inline constexpr uint32_t kIfTypeTunnel = 131;

struct InterfaceRow {
    std::string description;  // the interface's alias when set, else its name
    uint32_t index = 0;
    uint32_t type = kIfTypeOther;
    uint64_t inOctets = 0;
    uint64_t outOctets = 0;
};

class InterfaceTable {
public:
    virtual ~InterfaceTable() = default;
    // 0 and the rows, or a platform error number.
    virtual uint32_t read(std::vector<InterfaceRow>& rows) = 0;
};

// The process's table; tests may install another one.
InterfaceTable& interfaceTable();
void setInterfaceTable(InterfaceTable* table);  // nullptr restores the real one

}  // namespace vt::platform
