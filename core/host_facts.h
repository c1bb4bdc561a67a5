// What the client tells the orchestrator about the machine it runs on: the
// persistent serial number, the device identifier, the OS name, edition and
// build, model, maker and host name, the IPv4 addresses and the client's own
// version; and whether the machine matches an orchestrator OS list.
//
// Every operation is synchronous, takes no lock and may run on any thread.
// Nothing is cached except the serial number, which lives in the settings
// store ("Serial", protected). Facts degrade to an empty text (class 7,
// build 0) instead of failing; the log records why. Raw facts come from the
// host-info port (platform/host_info.h).
#pragma once

#include <cstdint>
#include <string>

namespace vt {

class HostFacts {
public:
    // 32 upper-case hexadecimal characters, created once and kept in
    // "Serial". Empty only when the OS random generator fails.
    static std::string GetSerial();

    // The firmware's system UUID when readable and not all "F", else an
    // identifier derived from the installation's machine id, else the serial.
    static std::string GetDeviceId();

    // Windows: RtlGetVersion's build (0 when unread). Linux: the kernel
    // release as KERNEL_VERSION(a, b, c).
    static uint32_t GetOsBuild();
    // Windows major version 6 (7, 8, 8.1 and their servers).
    static bool IsWindows6x();

    // Windows: "win10", "win11", ... (empty outside the table). Linux: the
    // os-release ID and VERSION_ID run together, e.g. "debian12".
    static std::string GetOsVersionName();
    // Display name of a version name: the Windows list ("Windows 10"), or
    // the os-release PRETTY_NAME for this Linux host's own version name.
    static std::string GetOsDisplayName(const std::string& versionName);

    // 0 to 7 (see core/os_version.h). Linux has no edition class: 7.
    static int GetEditionClass();
    // Chinese name when `uiLanguage` is 2052 and !forceEnglish, else English.
    static std::string GetEditionName(int editionClass, bool forceEnglish, uint16_t uiLanguage);

    // "a.b.c.d/prefix" of every IPv4 address except loopback, joined by ","
    // (no suffix for a 32-bit mask).
    static std::string GetInternalAddresses();
    // "a.b.c.d" of the first IPv4 address of that interface, empty if none.
    static std::string GetInterfaceAddress(uint32_t interfaceIndex);

    // Product name and manufacturer from the firmware, both JSON-escaped.
    // False when the firmware description or one of the texts is unreadable
    // (the other text is still returned).
    static bool GetMachineModel(std::string& productName, std::string& manufacturer);

    // JSON-escaped host name; empty on failure.
    static std::string GetHostName();

    // The product version without its last component (5.8.66.0 -> 5.8.66).
    static bool GetClientVersion(std::string& version);

    // The client's architecture in Windows terms ("x64").
    static std::string GetArchitecture();

    // True when the machine matches one object of an orchestrator OS list
    // (the "OsList" setting: JSON objects one after another, each with
    // optional "version", "edition" and "arch"). An empty list matches and
    // leaves both outputs empty; otherwise the outputs receive this
    // machine's display name and edition name (in `uiLanguage`).
    static bool MatchesOsList(const std::string& list, uint16_t uiLanguage, std::string& versionDisplayName,
                              std::string& editionName);
};

}  // namespace vt
