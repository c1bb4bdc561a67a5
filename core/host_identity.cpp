// The serial number and the device identifier of HostFacts.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <atomic>
#include <cctype>
#include <random>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/host_info.h"

namespace vt {

namespace {

constexpr const char* kSerialValue = "Serial";
constexpr size_t kSerialLength = 32;
constexpr size_t kSerialGuidPart = 24;
constexpr std::string_view kUuidWithoutIdentifier = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";

// Key under which the installation's machine id is turned into this
// client's own identifier, so that the machine id itself never leaves the
// machine (machine-id(5): use an application-specific keyed hash).
constexpr std::array<uint8_t, 16> kMachineIdApplication = {0x1f, 0x0d, 0x4d, 0xe3, 0xb0, 0xaa, 0x38, 0x32,
                                                           0xb9, 0xca, 0x51, 0x51, 0x48, 0xea, 0x24, 0x09};

std::string upperHex(const uint8_t* bytes, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += format("%02X", bytes[i]);
    return text;
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Bytes for a serial when the OS generator has failed: a generator seeded
// from both clocks, a per-process call count and an address of this process
// (placed at random by the loader). Not secret, but a serial must exist and
// two machines, or two calls, should not share one.
void pseudoRandomBytes(uint8_t* out, size_t size)
{
    static std::atomic<uint64_t> calls{0};
    const platform::Clock& clock = platform::clock();
    const auto wall = static_cast<uint64_t>(clock.wallNow().time_since_epoch().count());
    const auto mono = static_cast<uint64_t>(clock.now().time_since_epoch().count());
    const uint64_t call = calls.fetch_add(1);
    const auto place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&calls));
    std::seed_seq seed{static_cast<uint32_t>(wall), static_cast<uint32_t>(wall >> 32), static_cast<uint32_t>(mono),
                       static_cast<uint32_t>(mono >> 32), static_cast<uint32_t>(call), static_cast<uint32_t>(place),
                       static_cast<uint32_t>(place >> 32)};
    std::mt19937_64 generator(seed);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(generator() >> 56);
}

// Random bytes from the OS generator, else from pseudoRandomBytes, so that
// the serial (and with it the device identifier) is never empty.
void serialBytes(uint8_t* out, size_t size, const char* what)
{
    if (uint32_t error = platform::hostInfo().randomBytes(out, size)) {
        ClientLog::writeFormatDebug("Failed to create %s, error code %u", what, error);
        pseudoRandomBytes(out, size);
    }
}

// 16 random bytes shaped like a version 4 GUID, as the OS GUID generator
// makes them, rendered as Data1, Data2, Data3 and the eight Data4 bytes.
std::string randomGuidText()
{
    std::array<uint8_t, 16> guid{};
    serialBytes(guid.data(), guid.size(), "a GUID");
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
    return upperHex(guid.data(), guid.size());
}

bool parseHex(std::string_view text, uint8_t* out, size_t size)
{
    if (text.size() != 2 * size)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// The machine id keyed with this application's id, HMAC-SHA256 cut to 16
// bytes and marked as a version 4 UUID (sd_id128_get_machine_app_specific),
// written in the lower-case 8-4-4-4-12 form of a machine GUID.
std::string applicationMachineId(std::string_view machineId)
{
    uint8_t id[16];
    if (!parseHex(machineId, id, sizeof id)) {
        if (!machineId.empty())
            ClientLog::writeFormatDebug("Ignoring a machine id that is not 32 hexadecimal digits");
        return {};
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!HMAC(EVP_sha256(), id, sizeof id, kMachineIdApplication.data(), kMachineIdApplication.size(), digest,
              &digestLength) ||
        digestLength < 16)
        return {};
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
    const uint8_t* d = digest;
    return format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", d[0], d[1], d[2], d[3],
                  d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
}

const char* errorName(uint32_t error)
{
    switch (error) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound:
        return "not found";
    case platform::kErrorAccessDenied:
        return "access denied";
    default:
        return "read error";
    }
}

}  // namespace

std::string HostFacts::GetSerial()
{
    std::string stored = settings().readProtectedString(kSerialValue, "");
    if (utf16Length(stored) == kSerialLength)
        return stored;

    const std::string guid = randomGuidText();
    // The GUID's first 24 digits and 8 more random ones.
    std::array<uint8_t, 4> tail{};
    serialBytes(tail.data(), tail.size(), "a serial number");
    std::string serial = guid.substr(0, kSerialGuidPart) + upperHex(tail.data(), tail.size());
    settings().writeProtectedString(kSerialValue, serial);  // a failure is logged by the store
    return serial;
}

std::string HostFacts::GetDeviceId()
{
    platform::HostInfo& host = platform::hostInfo();
    std::string id;
    if (uint32_t error = host.readFirmwareField(platform::FirmwareField::ProductUuid, id)) {
        ClientLog::writeFormatDebug("Query for operating system sn failed (0x%08x): %s", error, errorName(error));
        id.clear();
    }
    id = upperCase(id);
    // Firmware without an identifier reports all "F"; on this platform the
    // firmware has no second route to ask, so the machine id comes next.
    if (id == kUuidWithoutIdentifier)
        id.clear();

    if (id.empty()) {
        std::string machineId;
        if (uint32_t error = host.readMachineId(machineId))
            ClientLog::writeFormatDebug("Failed to read the machine id, error code %u", error);
        else
            id = applicationMachineId(machineId);
    }
    if (id.empty())
        id = GetSerial();
    ClientLog::writeFormatDebug("Device Id: %s", id.c_str());
    return id;
}

}  // namespace vt
