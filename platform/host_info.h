// Raw facts about the machine: firmware identity and names, the machine id,
// host name, IPv4 addresses, the operating system's version facts and random
// bytes from the OS generator. The port only reads; every rule that turns
// these into what the client reports lives in core/host_facts.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

// Texts of the firmware description (SMBIOS system and board strings).
enum class FirmwareField {
    ProductUuid,   // system UUID; often readable only by root
    ProductName,   // "SystemProductName"
    BoardProduct,  // "BaseBoardProduct"
    Manufacturer,  // "SystemManufacturer"
};

struct Ipv4Address {
    uint32_t interfaceIndex = 0;
    uint8_t address[4] = {};
    uint8_t mask[4] = {};
};

// Facts of a Windows host (RtlGetVersion, GetProductInfo and the two
// registry strings of the government-edition test). Only the fake ports of
// tests fill them on this platform.
struct WindowsVersionFacts {
    bool versionRead = false;  // RtlGetVersion answered
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    bool productInfoRead = false;  // GetProductInfo answered
    uint32_t productInfoType = 0;
    std::string oemModel;          // OEMInformation "Model"
    std::string editionSubstring;  // Windows NT\CurrentVersion "EditionSubstring"
};

// Facts of a Linux host: /etc/os-release (or /usr/lib/os-release) and uname.
struct LinuxReleaseFacts {
    std::string id;          // ID, e.g. "debian"
    std::string versionId;   // VERSION_ID, e.g. "12"
    std::string name;        // NAME
    std::string version;     // VERSION
    std::string prettyName;  // PRETTY_NAME
    std::string variant;     // VARIANT (an edition such as "Server Edition")
    std::string kernelRelease;  // uname release, e.g. "6.1.0-18-amd64"
    std::string machine;        // uname machine, e.g. "x86_64"
};

enum class OsFamily { Windows, Linux };

struct OsFacts {
    OsFamily family = OsFamily::Linux;
    WindowsVersionFacts windows;
    LinuxReleaseFacts release;
};

// Results are 0 or a system error number (platform/error_codes.h).
class HostInfo {
public:
    virtual ~HostInfo() = default;

    // 0 when the firmware description can be opened at all.
    virtual uint32_t openFirmwareDescription() = 0;
    // One firmware text, trimmed of white space.
    virtual uint32_t readFirmwareField(FirmwareField field, std::string& out) = 0;
    // The installation's machine id (/etc/machine-id: 32 hex digits).
    virtual uint32_t readMachineId(std::string& out) = 0;
    virtual uint32_t readHostName(std::string& out) = 0;
    // Every IPv4 address of every interface, in the system's order.
    virtual uint32_t listIpv4Addresses(std::vector<Ipv4Address>& out) = 0;
    // Never fails: unread facts stay empty (versionRead false on Windows).
    virtual OsFacts readOsFacts() = 0;
    // Fills `out` from the OS cryptographic random generator.
    virtual uint32_t randomBytes(uint8_t* out, size_t size) = 0;
};

// The process's host-info port. Defaults to the real one; tests install a
// fake and restore it with nullptr.
HostInfo& hostInfo();
void setHostInfo(HostInfo* info);

}  // namespace vt::platform
