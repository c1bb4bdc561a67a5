// The serial number and the device identifier, on fake facts and on the real
// host.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "tests/support/fake_host_info.h"
#include "tests/support/memory_hive.h"

using vt::HostFacts;
using vt::platform::FirmwareField;
using vt::test::FakeHostInfo;
using vt::test::MemoryHive;
using vt::test::ScopedHive;
using vt::test::ScopedHostInfo;

namespace {

// Exactly 32 upper-case hex digits; lower-case text does not pass.
bool isSerial(const std::string& text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Lower-case 8-4-4-4-12 with the version digit 4 and variant 8, 9, a or b.
bool isVersion4Uuid(const std::string& text)
{
    // Index 14 holds the version digit and index 19 the variant digit; dashes sit at 8, 13, 18 and
    // 23.
    if (text.size() != 36 || text[14] != '4' || std::string("89ab").find(text[19]) == std::string::npos)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Random bytes 00 01 02 ... shaped as a version 4 GUID (byte 6 -> 0x46, byte
// 8 -> 0x88), its first 24 digits, then bytes 10 11 12 13.
constexpr const char* kFirstFakeSerial = "000102030405460788090A0B10111213";

// Installs both an in-memory settings hive and a fake host, so serials are stored and random bytes
// drawn without touching the machine.
class HostIdentityTest : public ::testing::Test {
protected:
    MemoryHive hive;
    ScopedHive hiveInstalled{hive};
    FakeHostInfo host;
    ScopedHostInfo hostInstalled{host};

    // Reads back the protected "Serial" value, decoded; an absent value gives "".
    std::string storedSerial() { return vt::settings().readProtectedString("Serial", ""); }
};

TEST_F(HostIdentityTest, SerialIsCreatedOnceAndKeptProtected)
{
    // The first call draws the fake's random bytes and stores the result.
    EXPECT_EQ(HostFacts::GetSerial(), kFirstFakeSerial);
    EXPECT_EQ(storedSerial(), kFirstFakeSerial);
    vt::platform::HiveValue raw;
    ASSERT_EQ(hive.read(vt::kSettingsKeyPath, "Serial", raw), 0u);
    EXPECT_EQ(raw.type, vt::platform::ValueType::String);
    EXPECT_EQ(raw.data.size(), 2u * 96);  // 48 bytes of cipher text as 96 hex digits in UTF-16

    // nextRandomByte moves on each time the fake hands out a random byte, so an unchanged value
    // proves nothing was drawn.
    uint8_t before = host.nextRandomByte;
    EXPECT_EQ(HostFacts::GetSerial(), kFirstFakeSerial);
    EXPECT_EQ(host.nextRandomByte, before) << "a stored serial needs no new random bytes";
}

TEST_F(HostIdentityTest, StoredSerialOfAnyOtherLengthIsReplaced)
{
    // Only the length is checked, so 32 lower-case "a" is kept even though isSerial would reject
    // it.
    const std::pair<std::string, bool> cases[] = {
        {std::string(31, 'A'), false},
        {std::string(33, 'A'), false},
        {"", false},
        {std::string(32, 'a'), true},  // kept as it stands, whatever its digits
    };
    for (const auto& [stored, kept] : cases) {
        ASSERT_TRUE(vt::settings().writeProtectedString("Serial", stored));
        std::string serial = HostFacts::GetSerial();
        if (kept) {
            EXPECT_EQ(serial, stored);
        } else {
            EXPECT_TRUE(isSerial(serial)) << serial;
            EXPECT_EQ(storedSerial(), serial);
        }
    }
}

TEST_F(HostIdentityTest, SerialWithoutRandomSourceIsStillMadeAndKept)
{
    // The random source now fails, yet a serial is still generated.
    host.randomError = 38;
    const std::string first = HostFacts::GetSerial();
    ASSERT_TRUE(isSerial(first)) << first;
    // Digits 12 and 13 encode GUID byte 6, whose high nibble is the version.
    EXPECT_EQ(first[12], '4');  // still shaped like a GUID
    EXPECT_EQ(storedSerial(), first);
    EXPECT_EQ(HostFacts::GetSerial(), first);

    // Generations in a row differ even when the clocks have not moved.
    ASSERT_TRUE(vt::settings().writeProtectedString("Serial", ""));
    const std::string second = HostFacts::GetSerial();
    ASSERT_TRUE(isSerial(second)) << second;
    EXPECT_NE(second, first);

    // The device identifier falls back to it and so is never empty.
    ASSERT_TRUE(vt::settings().writeProtectedString("Serial", ""));
    // With the firmware UUID and the machine id both unreadable, the device id falls through to
    // the serial and creates it.
    host.failFirmware(FirmwareField::ProductUuid, 5);
    host.machineId = {2, ""};
    const std::string id = HostFacts::GetDeviceId();
    EXPECT_TRUE(isSerial(id)) << id;
    EXPECT_EQ(storedSerial(), id);
}

TEST_F(HostIdentityTest, SerialThatCannotBeStoredIsStillReturned)
{
    // Every hive write fails with code 5 until failWrites(0) resets it.
    hive.failWrites(5);
    EXPECT_EQ(HostFacts::GetSerial(), kFirstFakeSerial);
    hive.failWrites(0);
    // The fake's random bytes have moved on, so the serial made now differs from the first.
    EXPECT_NE(HostFacts::GetSerial(), kFirstFakeSerial);  // nothing was kept, so a new one is made
}

// --- Device identifier fallback order ---------------------------------------

constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";
// HMAC-SHA256 of the machine id with the client's application id, as a v4 UUID.
constexpr const char* kMachineDeviceId = "d060f013-83cd-4824-9293-65734e65c777";

// Error code and text for the firmware UUID and for the machine id; expected is null when the
// serial is the answer.
struct DeviceIdCase {
    const char* name;
    uint32_t uuidError;
    const char* uuid;
    uint32_t machineIdError;
    const char* machineId;
    const char* expected;  // nullptr: the serial
};

class DeviceIdTest : public HostIdentityTest, public ::testing::WithParamInterface<DeviceIdCase> {};

TEST_P(DeviceIdTest, FallsBackInOrder)
{
    const DeviceIdCase& c = GetParam();
    // Sets the firmware UUID entry directly as an error code and text pair.
    host.firmware[FirmwareField::ProductUuid] = {c.uuidError, c.uuid};
    host.machineId = {c.machineIdError, c.machineId};
    std::string id = HostFacts::GetDeviceId();
    if (c.expected) {
        EXPECT_EQ(id, c.expected);
        EXPECT_EQ(storedSerial(), "") << "no serial is made when it is not needed";
    } else {
        EXPECT_EQ(id, kFirstFakeSerial);
        EXPECT_EQ(storedSerial(), kFirstFakeSerial);
    }
}

// A readable UUID is returned upper-cased. An all-F UUID, in either case, counts as missing, and
// so does an empty or unreadable one; the next source is the machine id, compared without case.
// When both sources fail, the serial is used.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceIdTest,
    ::testing::Values(
        DeviceIdCase{"FirmwareUuid", 0, "4c4c4544-0042-3510-8051-b7c04f4e4d32", 0, kMachineId,
                     "4C4C4544-0042-3510-8051-B7C04F4E4D32"},
        DeviceIdCase{"AllFUuid", 0, "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", 0, kMachineId, kMachineDeviceId},
        DeviceIdCase{"AllFUuidLowerCase", 0, "ffffffff-ffff-ffff-ffff-ffffffffffff", 0, kMachineId, kMachineDeviceId},
        DeviceIdCase{"UuidNotReadable", 5, "", 0, kMachineId, kMachineDeviceId},
        DeviceIdCase{"UuidEmpty", 0, "", 0, kMachineId, kMachineDeviceId},
        DeviceIdCase{"UpperCaseMachineId", 5, "", 0, "0123456789ABCDEF0123456789ABCDEF", kMachineDeviceId},
        DeviceIdCase{"NoMachineId", 5, "", 2, "", nullptr},
        DeviceIdCase{"MalformedMachineId", 5, "", 0, "uninitialized", nullptr},
        DeviceIdCase{"AllFAndNoMachineId", 0, "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", 2, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The derived id is a version 4 UUID that does not contain the machine id, stays the same across
// calls, and changes when one digit of the machine id changes.
TEST_F(HostIdentityTest, MachineDerivedIdentifierNeverShowsTheMachineId)
{
    host.failFirmware(FirmwareField::ProductUuid, 5);
    host.machineId = {0, "5f2a9c0e7d4b4e21a3c8b6d1e0f97a42"};
    std::string id = HostFacts::GetDeviceId();
    EXPECT_TRUE(isVersion4Uuid(id)) << id;
    EXPECT_EQ(id.find("5f2a9c0e"), std::string::npos);
    EXPECT_EQ(HostFacts::GetDeviceId(), id);
    host.machineId = {0, "5f2a9c0e7d4b4e21a3c8b6d1e0f97a43"};
    EXPECT_NE(HostFacts::GetDeviceId(), id);
}

// --- The real host ------------------------------------------------------------

class RealHostTest : public ::testing::Test {
protected:
    // Only settings are redirected; host facts come from the real machine.
    MemoryHive hive;
    ScopedHive hiveInstalled{hive};
};

TEST_F(RealHostTest, SerialRandomPartDiffersBetweenGenerations)
{
    std::string first = HostFacts::GetSerial();
    ASSERT_TRUE(isSerial(first)) << first;
    EXPECT_EQ(first[12], '4');  // the GUID's version digit
    ASSERT_EQ(vt::settings().writeProtectedString("Serial", ""), true);
    std::string second = HostFacts::GetSerial();
    ASSERT_TRUE(isSerial(second)) << second;
    // The first 24 digits come from the GUID and the last 8 from further random bytes, so both
    // parts must change between generations.
    EXPECT_NE(first.substr(0, 24), second.substr(0, 24));
    EXPECT_NE(first.substr(24), second.substr(24));
}

TEST_F(RealHostTest, DeviceIdAndFactsAnswer)
{
    std::string id = HostFacts::GetDeviceId();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(HostFacts::GetDeviceId(), id) << "the device identifier is stable";
    EXPECT_FALSE(HostFacts::GetHostName().empty());
    EXPECT_FALSE(HostFacts::GetOsVersionName().empty());
    EXPECT_FALSE(HostFacts::GetOsDisplayName(HostFacts::GetOsVersionName()).empty());
    EXPECT_NE(HostFacts::GetOsBuild(), 0u);
    std::string addresses = HostFacts::GetInternalAddresses();
    // The leading comma lets the first entry be checked for a "127." prefix too.
    EXPECT_EQ(("," + addresses).find(",127."), std::string::npos) << addresses;
    std::string product, maker;
    // The return value is ignored; only completing the call is checked.
    HostFacts::GetMachineModel(product, maker);  // may be false in a container; must not crash
}

}  // namespace
