/*
 * Answers each host query from fields the test sets: a nonzero error is returned as is and the
 * output is emptied, otherwise the stored value is handed back. Firmware fields live in a map, so
 * a field the test never set reads as a default `Text` whose error is 2. Random bytes come from a
 * one-byte counter that keeps counting across calls. `addAddress` turns dotted text into address
 * and mask bytes, and `setWindows` marks both version queries as answered.
 */
#include "tests/support/fake_host_info.h"

#include <cstdio>
#include <stdexcept>

namespace vt::test {

using platform::FirmwareField;

uint32_t FakeHostInfo::openFirmwareDescription() { return firmwareOpenError; }

uint32_t FakeHostInfo::readFirmwareField(FirmwareField field, std::string& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = firmware.find(field);
    // A missing field yields `Text{}`, whose error is 2, so unset fields fail rather than reading
    // empty.
    Text text = found == firmware.end() ? Text{} : found->second;
    out = text.error ? std::string() : text.text;
    return text.error;
}

uint32_t FakeHostInfo::readMachineId(std::string& out)
{
    out = machineId.error ? std::string() : machineId.text;
    return machineId.error;
}

uint32_t FakeHostInfo::readHostName(std::string& out)
{
    out = hostName.error ? std::string() : hostName.text;
    return hostName.error;
}

uint32_t FakeHostInfo::listIpv4Addresses(std::vector<platform::Ipv4Address>& out)
{
    out = addressError ? std::vector<platform::Ipv4Address>() : addresses;
    return addressError;
}

platform::OsFacts FakeHostInfo::readOsFacts() { return os; }

uint32_t FakeHostInfo::randomBytes(uint8_t* out, size_t size)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (randomError)
        return randomError;
    for (size_t i = 0; i < size; ++i)
        out[i] = nextRandomByte++;
    return 0;
}

void FakeHostInfo::addAddress(uint32_t index, const std::string& addressWithPrefix)
{
    unsigned a = 0, b = 0, c = 0, d = 0, prefix = 32;
    int fields = std::sscanf(addressWithPrefix.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &prefix);
    if (fields < 4 || a > 255 || b > 255 || c > 255 || d > 255 || prefix > 32)
        throw std::invalid_argument("not an IPv4 address with prefix: " + addressWithPrefix);
    platform::Ipv4Address address;
    address.interfaceIndex = index;
    const unsigned parts[4] = {a, b, c, d};
    // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined. For /20,
    // `~0 << 12` is 0xFFFFF000, giving mask bytes 255.255.240.0.
    uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
    for (int i = 0; i < 4; ++i) {
        address.address[i] = static_cast<uint8_t>(parts[i]);
        // Byte i takes bits from the most significant end, so mask[0] pairs with the first dotted
        // field, as address[0] does.
        address.mask[i] = static_cast<uint8_t>(mask >> (24 - 8 * i));
    }
    addresses.push_back(address);
}

void FakeHostInfo::setWindows(uint32_t major, uint32_t minor, uint32_t build, uint32_t productType,
                              uint32_t productInfoType)
{
    os.family = platform::OsFamily::Windows;
    os.windows.versionRead = true;
    os.windows.major = major;
    os.windows.minor = minor;
    os.windows.build = build;
    os.windows.productType = productType;
    os.windows.productInfoRead = true;
    os.windows.productInfoType = productInfoType;
}

}  // namespace vt::test
