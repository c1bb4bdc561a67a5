// The interface table from /sys/class/net: the counters are the kernel's
// 64-bit ones, the type follows the ARP hardware type and the presence of
// the wireless extensions.
#include "platform/interface_table.h"
#include "platform/tunnel_backend.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace vt::platform {

namespace {

namespace fs = std::filesystem;

// Returns only the first line. A missing or unreadable file gives an empty string.
std::string readLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Text with no leading number, including empty text, becomes 0, so a missing counter reads as
// zero.
uint64_t readNumber(const fs::path& path)
{
    try {
        return std::stoull(readLine(path));
    } catch (...) {
        return 0;
    }
}

uint32_t interfaceType(const fs::path& device)
{
    std::error_code error;
    // The wireless checks come before the ARP type, so such a device is never reported as
    // Ethernet. If exists fails, that check counts as false.
    if (fs::exists(device / "wireless", error) || fs::exists(device / "phy80211", error))
        return kIfTypeIeee80211;
    switch (readNumber(device / "type")) {
    case 1:  // ARPHRD_ETHER
        return kIfTypeEthernet;
    case 512:  // ARPHRD_PPP
        return kIfTypePpp;
    case 772:  // ARPHRD_LOOPBACK
        return kIfTypeLoopback;
    case 65534:  // ARPHRD_NONE: tun devices
    case 768:    // ARPHRD_TUNNEL
    case 776:    // ARPHRD_SIT
        return kIfTypeTunnel;
    default:
        return kIfTypeOther;
    }
}

class SysfsInterfaceTable final : public InterfaceTable {
public:
    uint32_t read(std::vector<InterfaceRow>& rows) override
    {
        rows.clear();
        std::error_code error;
        // If the folder cannot be opened, the error's number is returned, or EIO if that number is
        // zero.
        fs::directory_iterator it("/sys/class/net", error);
        if (error)
            return static_cast<uint32_t>(error.value() ? error.value() : EIO);
        // For each device, ifalias is preferred to the device name as the description. An
        // unreadable index or counter becomes 0.
        for (const auto& entry : it) {
            const fs::path device = entry.path();
            InterfaceRow row;
            row.description = readLine(device / "ifalias");
            if (row.description.empty())
                row.description = device.filename().string();
            row.index = static_cast<uint32_t>(readNumber(device / "ifindex"));
            row.type = interfaceType(device);
            row.inOctets = readNumber(device / "statistics" / "rx_bytes");
            row.outOctets = readNumber(device / "statistics" / "tx_bytes");
            rows.push_back(std::move(row));
        }
        // The tunnel backend's simulated interfaces are appended after the real ones.
        tunnelBackend().appendSimulatedInterfaces(rows);
        return 0;
    }
};

// Set through setInterfaceTable, this takes the place of the sysfs reader. The object is not owned
// here and must outlive its use.
std::atomic<InterfaceTable*> g_table{nullptr};

}  // namespace

InterfaceTable& interfaceTable()
{
    static SysfsInterfaceTable real;
    InterfaceTable* installed = g_table.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

// Passing nullptr brings back the sysfs reader.
void setInterfaceTable(InterfaceTable* table) { g_table.store(table, std::memory_order_release); }

}  // namespace vt::platform
