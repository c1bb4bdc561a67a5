// The real Linux host-info port answers without special rights.
#include "platform/host_info.h"

#include <gtest/gtest.h>

#include <array>

using namespace vt::platform;

TEST(LinuxHostInfo, AnswersWithoutSpecialRights)
{
    HostInfo& host = hostInfo();
    std::string name;
    ASSERT_EQ(host.readHostName(name), 0u);
    EXPECT_FALSE(name.empty());

    OsFacts facts = host.readOsFacts();
    EXPECT_EQ(facts.family, OsFamily::Linux);
    EXPECT_FALSE(facts.release.kernelRelease.empty());
    EXPECT_FALSE(facts.release.machine.empty());
    EXPECT_FALSE(facts.release.id.empty());
    ASSERT_FALSE(facts.release.prettyName.empty());
    EXPECT_NE(facts.release.prettyName.front(), '"') << "quotes are taken off";

    std::vector<Ipv4Address> addresses;
    // Zero means the list was read, but the list may still be empty, since nothing checks its
    // length.
    EXPECT_EQ(host.listIpv4Addresses(addresses), 0u);

    // Unreadable firmware texts (no DMI in a container, the UUID without
    // root) report an error number and an empty text.
    for (FirmwareField field : {FirmwareField::ProductUuid, FirmwareField::ProductName, FirmwareField::BoardProduct,
                                FirmwareField::Manufacturer}) {
        // The seed text shows that a failed read clears its output rather than leaving the old
        // text there; the machine id below is checked the same way.
        std::string text = "stale";
        if (host.readFirmwareField(field, text) != 0) {
            EXPECT_EQ(text, "");
        }
    }
    std::string machineId = "stale";
    if (host.readMachineId(machineId) != 0) {
        EXPECT_EQ(machineId, "");
    }
}

TEST(LinuxHostInfo, RandomBytesDifferBetweenDraws)
{
    std::array<uint8_t, 32> first{}, second{};
    ASSERT_EQ(hostInfo().randomBytes(first.data(), first.size()), 0u);
    ASSERT_EQ(hostInfo().randomBytes(second.data(), second.size()), 0u);
    // Two equal 32-byte draws by chance are practically impossible, so equality points to a
    // repeating source; the second check rejects a buffer still holding its zero initial fill.
    EXPECT_NE(first, second);
    EXPECT_NE(first, decltype(first){});
}
