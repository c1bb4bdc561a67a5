// The OS, model, address and version facts. The serial number and the device
// identifier are in host_identity.cpp.
#include "core/host_facts.h"

#include <bit>
#include <vector>

#include "core/client_log.h"
#include "core/os_version.h"
#include "core/text.h"
#include "core/json_reader.h"
#include "core/text_escape.h"
#include "platform/host_info.h"

namespace vt {

namespace {

using platform::OsFamily;

constexpr uint32_t kStringEditionProductType = 1266;  // "%u": the raw product type
constexpr uint32_t kStringCallFailed = 339;           // "%s" failed with "%u"
constexpr const char* kSystemProductName = "System Product Name";

std::string dottedQuad(const uint8_t (&bytes)[4])
{
    return format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

int prefixLength(const uint8_t (&mask)[4])
{
    int bits = 0;
    for (uint8_t byte : mask)
        bits += std::popcount(byte);
    return bits;
}

// Loopback is 127.0.0.0/8; every address there belongs to the machine itself.
bool isLoopback(const platform::Ipv4Address& address) { return address.address[0] == 127; }

// The pieces of an OS list: text up to and including each "}". Pieces that
// hold no object (the separators and the tail after the last "}") are left
// out, so they cannot match as an entry without members.
std::vector<std::string> osListEntries(const std::string& list)
{
    // A list such as {"version":"win10"},{"arch":"x64"} gives the pieces {"version":"win10"} and
    // ,{"arch":"x64"}. The separator stays at the front of the second piece, which is harmless
    // because members are looked up by key.
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < list.size()) {
        size_t close = list.find('}', start);
        size_t end = close == std::string::npos ? list.size() : close;
        // The search stops before the "}", so it is put back here. A tail with no "}" gets one
        // too. JsonGetString ends the last string member at a quote followed by "}", so every
        // piece needs that closing brace.
        std::string piece = list.substr(start, end - start) + "}";
        if (piece.find('{') != std::string::npos)
            entries.push_back(std::move(piece));
        if (close == std::string::npos)
            break;
        start = close + 1;
    }
    return entries;
}

bool memberMatches(const std::string& entry, const char* key, std::string_view machineValue)
{
    // A member that is absent or written in another form reads as "", and "" matches any machine
    // value.
    std::string wanted = JsonGetString(entry, key, "");
    return wanted.empty() || equalsIgnoringCase(wanted, machineValue);
}

}  // namespace

uint32_t HostFacts::GetOsBuild()
{
    platform::OsFacts facts = platform::hostInfo().readOsFacts();
    if (facts.family == OsFamily::Linux)
        return linuxBuildNumber(facts.release.kernelRelease);
    return facts.windows.versionRead ? facts.windows.build : 0;
}

bool HostFacts::IsWindows6x()
{
    platform::OsFacts facts = platform::hostInfo().readOsFacts();
    return facts.family == OsFamily::Windows && facts.windows.versionRead && facts.windows.major == 6;
}

std::string HostFacts::GetOsVersionName()
{
    platform::OsFacts facts = platform::hostInfo().readOsFacts();
    if (facts.family == OsFamily::Linux)
        return linuxVersionName(facts.release);
    if (!facts.windows.versionRead)
        return {};
    const auto& w = facts.windows;
    return windowsVersionName(w.major, w.minor, w.productType, w.build);
}

std::string HostFacts::GetOsDisplayName(const std::string& versionName)
{
    // The Windows table is tried first. An empty version name returns here without reading the OS
    // facts.
    std::string display = windowsDisplayName(versionName);
    if (!display.empty() || versionName.empty())
        return display;
    platform::OsFacts facts = platform::hostInfo().readOsFacts();
    // PRETTY_NAME describes only this host, so it is used only when the version name (ignoring
    // case) is the host's own.
    if (facts.family == OsFamily::Linux && equalsIgnoringCase(versionName, linuxVersionName(facts.release)))
        return linuxDisplayName(facts.release);
    return {};
}

int HostFacts::GetEditionClass()
{
    platform::OsFacts facts = platform::hostInfo().readOsFacts();
    if (facts.family == OsFamily::Linux)
        return kEditionUnknown;
    // The raw product type is logged only when both Windows reads succeeded. The class is computed
    // from the facts in every case.
    if (facts.windows.versionRead && facts.windows.productInfoRead)
        ClientLog::writeResourceFormatDebug(kStringEditionProductType, facts.windows.productInfoType);
    return windowsEditionClass(facts.windows);
}

std::string HostFacts::GetEditionName(int editionClass, bool forceEnglish, uint16_t uiLanguage)
{
    return editionName(editionClass, uiLanguage == kLanguageChinese && !forceEnglish);
}

std::string HostFacts::GetInternalAddresses()
{
    std::vector<platform::Ipv4Address> addresses;
    // When the listing fails, the error is logged and the result is an empty text rather than a
    // partial list.
    if (uint32_t error = platform::hostInfo().listIpv4Addresses(addresses)) {
        ClientLog::writeResourceFormatDebug(kStringCallFailed, "getifaddrs", error);
        return {};
    }
    std::string joined;
    for (const auto& address : addresses) {
        if (isLoopback(address))
            continue;
        if (!joined.empty())
            joined += ',';
        joined += dottedQuad(address.address);
        int prefix = prefixLength(address.mask);
        if (prefix != 32)
            joined += format("/%d", prefix);
    }
    return joined;
}

std::string HostFacts::GetInterfaceAddress(uint32_t interfaceIndex)
{
    std::vector<platform::Ipv4Address> addresses;
    if (uint32_t error = platform::hostInfo().listIpv4Addresses(addresses)) {
        ClientLog::writeResourceFormatDebug(kStringCallFailed, "getifaddrs", error);
        return {};
    }
    // The first address in listing order for that interface wins, and its mask is ignored.
    for (const auto& address : addresses)
        if (address.interfaceIndex == interfaceIndex)
            return dottedQuad(address.address);
    return {};
}

bool HostFacts::GetMachineModel(std::string& productName, std::string& manufacturer)
{
    // Both outputs are cleared first, so a failure to open the firmware description returns false
    // with both texts empty.
    productName.clear();
    manufacturer.clear();
    platform::HostInfo& host = platform::hostInfo();
    if (uint32_t error = host.openFirmwareDescription()) {
        ClientLog::writeFormatDebug("Failed to open registery BIOS, error code %u", error);
        return false;
    }
    // A field that fails to read marks the result incomplete, but the other fields are still read.
    bool complete = true;
    std::string product;
    if (uint32_t error = host.readFirmwareField(platform::FirmwareField::ProductName, product)) {
        ClientLog::writeFormatDebug("Failed to query SystemProductName, error code %u", error);
        complete = false;
    } else if (product == kSystemProductName) {
        // Boards without a system name of their own carry the placeholder;
        // the board's product name says more.
        if (uint32_t boardError = host.readFirmwareField(platform::FirmwareField::BoardProduct, product)) {
            ClientLog::writeFormatDebug("Failed to query SystemProductName, error code %u", boardError);
            complete = false;
        }
    }
    std::string maker;
    if (uint32_t error = host.readFirmwareField(platform::FirmwareField::Manufacturer, maker)) {
        ClientLog::writeFormatDebug("Failed to query SystemManufacturer, error code %u", error);
        complete = false;
    }
    // Escaping happens only after all reads, so the board fallback is compared against the raw
    // placeholder text.
    productName = JsonEscape(product);
    manufacturer = JsonEscape(maker);
    // Logs the raw manufacturer next to its escaped form, so characters removed by escaping can be
    // seen.
    ClientLog::writeFormatDebug("Trim invalid characters %s %s", maker.c_str(), manufacturer.c_str());
    return complete;
}

std::string HostFacts::GetHostName()
{
    std::string name;
    if (uint32_t error = platform::hostInfo().readHostName(name)) {
        ClientLog::writeResourceFormatDebug(kStringCallFailed, "gethostname", error);
        return {};
    }
    return JsonEscape(name);
}

bool HostFacts::GetClientVersion(std::string& version)
{
    // The version comes from a compile-time string, so the result is false only when that string
    // yields no version.
    version = clientVersionFromProductVersion(VT_VERSION_STRING);
    return !version.empty();
}

std::string HostFacts::GetArchitecture() { return std::string(clientArchitecture()); }

bool HostFacts::MatchesOsList(const std::string& list, uint16_t uiLanguage, std::string& versionDisplayName,
                              std::string& editionNameOut)
{
    versionDisplayName.clear();
    editionNameOut.clear();
    // An empty list matches everything and skips every fact read, leaving both outputs empty.
    if (list.empty())
        return true;
    std::string versionName = GetOsVersionName();
    int editionClass = GetEditionClass();
    editionNameOut = GetEditionName(editionClass, false, uiLanguage);
    // Matching uses the English edition name so that list entries match whatever the UI language
    // is. Only the output uses the UI language.
    std::string englishEdition = editionName(editionClass, false);
    std::string architecture = GetArchitecture();

    bool matched = false;
    // The first entry whose three members all match wins. An entry with none of the members
    // matches any machine, and a list with no "{" matches none.
    for (const std::string& entry : osListEntries(list)) {
        if (memberMatches(entry, "version", versionName) && memberMatches(entry, "edition", englishEdition) &&
            memberMatches(entry, "arch", architecture)) {
            matched = true;
            break;
        }
    }
    // The display name is filled in whether or not an entry matched.
    versionDisplayName = GetOsDisplayName(versionName);
    return matched;
}

}  // namespace vt
