/*
 * Exercises the host facts against a FakeHostInfo installed for each test. The areas covered are
 * the Windows version and edition tables, OS-list matching, Linux names and build numbers, address
 * listing, firmware model, host name and client version. HostFactsTest owns the fake and a
 * ScopedHostInfo that points HostFacts at it for the test's lifetime; the parameterised suites
 * derive from it and fill the fake before calling. Free helpers such as windowsDisplayName,
 * editionName, linuxBuildNumber and clientVersionFromProductVersion are checked directly with
 * tables.
 */
#include "core/host_facts.h"

#include <gtest/gtest.h>

#include "core/os_version.h"
#include "tests/support/fake_host_info.h"

using vt::HostFacts;
using vt::platform::FirmwareField;
using vt::test::FakeHostInfo;
using vt::test::ScopedHostInfo;

namespace {

// Windows language identifiers for English (United States) and Chinese (Simplified), passed where
// a UI language is asked for.
constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kChinese = 2052;

class HostFactsTest : public ::testing::Test {
protected:
    FakeHostInfo host;
    // Declared after host, so the guard is destroyed first and never points at a destroyed fake.
    ScopedHostInfo installed{host};

    // Fills the Linux release facts that the Linux tests read; it also switches the family away
    // from Windows.
    void setDebian()
    {
        host.os.family = vt::platform::OsFamily::Linux;
        host.os.release.id = "debian";
        host.os.release.versionId = "12";
        host.os.release.prettyName = "Debian GNU/Linux 12 (bookworm)";
        host.os.release.kernelRelease = "6.1.0-18-amd64";
    }
};

// --- Windows version table -------------------------------------------------

struct VersionCase {
    // In this table, productType 1 gives desktop names while 2 and 3 give server names.
    uint32_t major, minor, productType, build;
    const char* name;
    const char* display;
};

class WindowsVersionTest : public HostFactsTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(WindowsVersionTest, NameDisplayNameAndBuild)
{
    const VersionCase& c = GetParam();
    // setWindows takes (major, minor, build, productType, edition type), an order that differs
    // from the struct's fields; 48 is the Professional edition type in the edition table.
    host.setWindows(c.major, c.minor, c.build, c.productType, 48);
    std::string name = HostFacts::GetOsVersionName();
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(HostFacts::GetOsDisplayName(name), c.display);
    EXPECT_EQ(HostFacts::GetOsBuild(), c.build);
    // Only major version 6 counts, whatever the minor version.
    EXPECT_EQ(HostFacts::IsWindows6x(), c.major == 6);
}

// On 10.0 desktops the build decides: 21999 is win10 and 22000 is win11. Server types on 10.0 map
// to one name regardless of build. 6.0 and 5.1 have no name and no display name.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsVersionTest,
    ::testing::Values(VersionCase{10, 0, 1, 19045, "win10", "Windows 10"},
                      VersionCase{10, 0, 1, 21999, "win10", "Windows 10"},
                      VersionCase{10, 0, 1, 22000, "win11", "Windows 11"},  // Windows 11 still says 10.0
                      VersionCase{10, 0, 3, 20348, "win2016_2019", "Windows Server 2016/2019"},  // Server 2022
                      VersionCase{10, 0, 2, 17763, "win2016_2019", "Windows Server 2016/2019"},
                      VersionCase{6, 3, 1, 9600, "win8.1", "Windows 8.1"},
                      VersionCase{6, 3, 3, 9600, "win2012R2", "Windows Server 2012 R2"},
                      VersionCase{6, 2, 1, 9200, "win8", "Windows 8"},
                      VersionCase{6, 2, 3, 9200, "win2012", "Windows Server 2012"},
                      VersionCase{6, 1, 1, 7601, "win7", "Windows 7"},
                      VersionCase{6, 1, 3, 7601, "win2008R2", "Windows Server 2008 R2"},
                      VersionCase{6, 0, 1, 6002, "", ""}, VersionCase{5, 1, 1, 2600, "", ""}));

TEST_F(HostFactsTest, UnreadWindowsVersionGivesEmptyNameAndBuildZero)
{
    host.setWindows(10, 0, 19045, 1, 48);
    // With the version marked unread, every answer is empty or zero, even though the fake still
    // holds 10.0.19045.
    host.os.windows.versionRead = false;
    EXPECT_EQ(HostFacts::GetOsVersionName(), "");
    EXPECT_EQ(HostFacts::GetOsBuild(), 0u);
    EXPECT_FALSE(HostFacts::IsWindows6x());
    EXPECT_EQ(HostFacts::GetEditionClass(), vt::kEditionUnknown);
}

TEST(OsDisplayName, IgnoresCaseAndKnowsNothingElse)
{
    // Matching ignores case but is otherwise exact, so a trailing space or an unknown name gives
    // "".
    const std::pair<const char*, const char*> cases[] = {
        {"WIN10", "Windows 10"},
        {"Win2012r2", "Windows Server 2012 R2"},
        {"WIN2016_2019", "Windows Server 2016/2019"},
        {"win12", ""},
        {"", ""},
        {"win10 ", ""},
    };
    for (const auto& [name, display] : cases)
        EXPECT_EQ(vt::windowsDisplayName(name), display) << name;
}

// --- Edition classes ---------------------------------------------------------

struct EditionCase {
    uint32_t productType;
    int editionClass;
    const char* english;
    const char* chinese;
};

class EditionTest : public HostFactsTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionTest, ClassAndNames)
{
    const EditionCase& c = GetParam();
    // The fifth argument is the edition type under test; the version stays 10.0.19045 desktop.
    host.setWindows(10, 0, 19045, 1, c.productType);
    int editionClass = HostFacts::GetEditionClass();
    EXPECT_EQ(editionClass, c.editionClass);
    EXPECT_EQ(HostFacts::GetEditionName(editionClass, false, kEnglish), c.english);
    EXPECT_EQ(HostFacts::GetEditionName(editionClass, false, kChinese), c.chinese);
    // Passing true asks for the English name whatever the language identifier.
    EXPECT_EQ(HostFacts::GetEditionName(editionClass, true, kChinese), c.english);
}

// Two edition types map to each of classes 0 to 5. Types 0, 6 and 999 fall into class 7, which has
// empty names in both languages.
INSTANTIATE_TEST_SUITE_P(
    Table, EditionTest,
    ::testing::Values(EditionCase{11, 0, "Starter", "简易版"}, EditionCase{66, 0, "Starter", "简易版"},
                      EditionCase{1, 1, "Ultimate", "旗舰版"}, EditionCase{71, 1, "Ultimate", "旗舰版"},
                      EditionCase{2, 2, "Home", "家庭版"}, EditionCase{101, 2, "Home", "家庭版"},
                      EditionCase{121, 3, "Education", "教育版"}, EditionCase{122, 3, "Education", "教育版"},
                      EditionCase{4, 4, "Enterprise", "企业版"}, EditionCase{171, 4, "Enterprise", "企业版"},
                      EditionCase{48, 5, "Professional", "专业版"}, EditionCase{162, 5, "Professional", "专业版"},
                      EditionCase{0, 7, "", ""}, EditionCase{6, 7, "", ""}, EditionCase{999, 7, "", ""}));

TEST_F(HostFactsTest, GovernmentTestComesBeforeTheProductType)
{
    // The Chinese word for government, found in either the OEM model or the edition text,
    // overrides the Enterprise class that type 4 gives.
    host.setWindows(10, 0, 19045, 1, 4);  // Enterprise by type
    host.os.windows.oemModel = "Acme 政府 PC";
    EXPECT_EQ(HostFacts::GetEditionClass(), vt::kEditionGovernment);
    host.os.windows.oemModel = "Acme PC";
    host.os.windows.editionSubstring = "政府";
    EXPECT_EQ(HostFacts::GetEditionClass(), vt::kEditionGovernment);
    EXPECT_EQ(HostFacts::GetEditionName(vt::kEditionGovernment, false, kChinese), "政府版");
    host.os.windows.editionSubstring = "Government";  // only the Chinese word counts
    EXPECT_EQ(HostFacts::GetEditionClass(), vt::kEditionEnterprise);
    // Once the product info is unread, the class is unknown even with the word in the OEM model,
    // so the government check depends on that read.
    host.os.windows.productInfoRead = false;
    host.os.windows.oemModel = "政府";
    EXPECT_EQ(HostFacts::GetEditionClass(), vt::kEditionUnknown);
}

TEST(EditionName, OutsideTheClassesIsEmpty)
{
    // Classes below 0 or above 7 have no name in either language.
    EXPECT_EQ(vt::editionName(-1, false), "");
    EXPECT_EQ(vt::editionName(8, true), "");
}

// --- OS list -----------------------------------------------------------------

struct OsListCase {
    const char* list;
    bool matches;
};

class OsListOnWindows10Pro : public HostFactsTest, public ::testing::WithParamInterface<OsListCase> {};

TEST_P(OsListOnWindows10Pro, Matches)
{
    // The host is a Windows 10 Professional desktop. The version and edition outputs get its
    // display names whether or not the list matches.
    host.setWindows(10, 0, 19045, 1, 48);
    std::string version = "stale", edition = "stale";
    EXPECT_EQ(HostFacts::MatchesOsList(GetParam().list, kEnglish, version, edition), GetParam().matches)
        << GetParam().list;
    EXPECT_EQ(version, "Windows 10");
    EXPECT_EQ(edition, "Professional");
}

// Keys and values compare without case. arch "x86" fails while "X64" matches, and empty values or
// an empty object match anything. One matching object is enough, whether separated by commas,
// brackets or nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, OsListOnWindows10Pro,
    ::testing::Values(OsListCase{R"({"version":"win10","arch":"x86"})", false},
                      OsListCase{R"({"version":"WIN10"})", true},
                      OsListCase{R"({"version":"win10","edition":"professional","arch":"X64"})", true},
                      OsListCase{R"({"version":"win10","edition":"Enterprise"})", false},
                      OsListCase{R"({"version":"win11"}{"version":"win7"})", false},
                      OsListCase{R"({"version":"win11"},{"version":"win10","edition":"Professional"})", true},
                      OsListCase{R"([{"version":"win11"},{"edition":"Professional"}])", true},
                      OsListCase{R"({"version":"win10","edition":"","arch":""})", true}, OsListCase{R"({})", true},
                      // The separators and the tail after the last "}" are not entries.
                      OsListCase{R"({"version":"win7"}, )", false}, OsListCase{R"({"version":"win7"}])", false},
                      // An unterminated last object still counts.
                      OsListCase{R"({"version":"win7"}{"version":"win10")", true}));

TEST_F(HostFactsTest, EmptyOsListMatchesAndLeavesOutputsEmpty)
{
    host.setWindows(10, 0, 19045, 1, 48);
    std::string version = "stale", edition = "stale";
    // An empty list matches everything and clears both outputs instead of filling in the host's
    // names.
    EXPECT_TRUE(HostFacts::MatchesOsList("", kEnglish, version, edition));
    EXPECT_EQ(version, "");
    EXPECT_EQ(edition, "");
}

TEST_F(HostFactsTest, OsListEditionIsComparedInEnglishAndReportedInTheUiLanguage)
{
    host.setWindows(10, 0, 22631, 1, 4);
    std::string version, edition;
    // "Enterprise" is compared in English against type 4, but the edition output is the Chinese
    // name for language 2052; build 22631 is at least 22000, which makes it Windows 11.
    EXPECT_TRUE(HostFacts::MatchesOsList(R"({"version":"win11","edition":"Enterprise"})", kChinese, version, edition));
    EXPECT_EQ(version, "Windows 11");
    EXPECT_EQ(edition, "企业版");
}

TEST_F(HostFactsTest, OsListOnLinuxUsesTheLinuxNames)
{
    setDebian();
    std::string version, edition;
    // On Linux an entry is compared, without case, against the id-plus-version name "debian12".
    // The version output is the pretty name and the edition is empty.
    EXPECT_TRUE(HostFacts::MatchesOsList(R"({"version":"win10"}{"version":"Debian12"})", kEnglish, version, edition));
    EXPECT_EQ(version, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(edition, "");
    // Linux has no edition, so any entry that names one fails.
    EXPECT_FALSE(
        HostFacts::MatchesOsList(R"({"version":"debian12","edition":"Professional"})", kEnglish, version, edition));
}

// --- Linux facts -------------------------------------------------------------

TEST_F(HostFactsTest, LinuxAnswersFromOsReleaseAndUname)
{
    setDebian();
    // Formed from os-release id "debian" followed by versionId "12".
    EXPECT_EQ(HostFacts::GetOsVersionName(), "debian12");
    EXPECT_EQ(HostFacts::GetOsDisplayName("debian12"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(HostFacts::GetOsDisplayName("win10"), "Windows 10");
    EXPECT_EQ(HostFacts::GetOsDisplayName("ubuntu22.04"), "");
    // Kernel release 6.1.0 encodes as 6<<16 | 1<<8 | 0.
    EXPECT_EQ(HostFacts::GetOsBuild(), (6u << 16) | (1u << 8));
    EXPECT_FALSE(HostFacts::IsWindows6x());
    EXPECT_EQ(HostFacts::GetEditionClass(), vt::kEditionUnknown);
}

TEST(LinuxNames, VersionAndDisplayNameFallBack)
{
    // Empty facts fall back to a generic name. Once name and version are both set, the display
    // name joins them with a space.
    vt::platform::LinuxReleaseFacts facts;
    EXPECT_EQ(vt::linuxVersionName(facts), "linux");
    EXPECT_EQ(vt::linuxDisplayName(facts), "Linux");
    facts.id = "arch";
    facts.name = "Arch Linux";
    EXPECT_EQ(vt::linuxVersionName(facts), "arch");
    EXPECT_EQ(vt::linuxDisplayName(facts), "Arch Linux");
    facts.version = "rolling";
    EXPECT_EQ(vt::linuxDisplayName(facts), "Arch Linux rolling");
}

TEST(LinuxBuildNumber, EncodesTheKernelRelease)
{
    // Encodes major<<16 | minor<<8 | patch. For example, 5.15.167 gives 0x05, 0x0F, 0xA7, and any
    // later parts or suffix are ignored. A single component or non-numeric text gives 0, and a
    // minor of 256 zeroes the whole result while the patch only saturates.
    const std::pair<const char*, uint32_t> cases[] = {
        {"6.1.0-18-amd64", 0x060100},
        {"5.15.167.4-microsoft-standard-WSL2", 0x050FA7},
        {"4.19.300", 0x0413FF},  // the patch level saturates at 255
        {"6.8", 0x060800},
        {"6", 0},
        {"", 0},
        {"linux", 0},
        {"6.256.1", 0},
    };
    for (const auto& [release, build] : cases)
        EXPECT_EQ(vt::linuxBuildNumber(release), build) << release;
}

// --- Addresses ---------------------------------------------------------------

struct AddressCase {
    std::vector<const char*> addresses;  // all on interface 1
    const char* expected;
};

class InternalAddressesTest : public HostFactsTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(InternalAddressesTest, ListsEveryNonLoopbackAddress)
{
    // Every address in a case is added to interface 1 in the listed order.
    for (const char* address : GetParam().addresses)
        host.addAddress(1, address);
    EXPECT_EQ(HostFacts::GetInternalAddresses(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InternalAddressesTest,
    ::testing::Values(AddressCase{{}, ""}, AddressCase{{"127.0.0.1/8"}, ""},
                      AddressCase{{"127.0.0.1/8", "192.168.1.5/24", "10.0.0.7/32"}, "192.168.1.5/24,10.0.0.7"},
                      // Addresses that merely contain the text 127.0.0.1 are real addresses.
                      AddressCase{{"10.127.0.10/16", "192.127.0.1/23"}, "10.127.0.10/16,192.127.0.1/23"},
                      AddressCase{{"172.16.0.1/12", "0.0.0.0/0"}, "172.16.0.1/12,0.0.0.0/0"}));

TEST_F(HostFactsTest, AddressListFailureGivesEmptyTexts)
{
    host.addAddress(3, "192.168.1.5/24");
    // A failing address query gives empty text from both calls rather than partial results.
    host.addressError = 12;
    EXPECT_EQ(HostFacts::GetInternalAddresses(), "");
    EXPECT_EQ(HostFacts::GetInterfaceAddress(3), "");
}

TEST_F(HostFactsTest, InterfaceAddressIsTheFirstOneOfThatInterface)
{
    host.addAddress(1, "127.0.0.1/8");
    host.addAddress(4, "10.8.0.2/32");
    host.addAddress(4, "10.8.0.3/24");
    // Returns the first address added for the interface, without its prefix. Loopback is not
    // filtered here, and an unknown interface gives "".
    EXPECT_EQ(HostFacts::GetInterfaceAddress(4), "10.8.0.2");
    EXPECT_EQ(HostFacts::GetInterfaceAddress(1), "127.0.0.1");
    EXPECT_EQ(HostFacts::GetInterfaceAddress(9), "");
}

// --- Model, host name, version ---------------------------------------------

TEST_F(HostFactsTest, MachineModelIsEscapedAndFallsBackToTheBoard)
{
    host.setFirmware(FirmwareField::ProductName, "Model \"X\"/2");
    host.setFirmware(FirmwareField::Manufacturer, "Acme\tLabs");
    host.setFirmware(FirmwareField::BoardProduct, "B450M");
    std::string product, maker;
    EXPECT_TRUE(HostFacts::GetMachineModel(product, maker));
    // Quotes and slashes gain a backslash and the tab in the maker text is removed.
    EXPECT_EQ(product, R"(Model \"X\"\/2)");
    EXPECT_EQ(maker, "AcmeLabs");

    // The generic placeholder product name is replaced by the board product.
    host.setFirmware(FirmwareField::ProductName, "System Product Name");
    EXPECT_TRUE(HostFacts::GetMachineModel(product, maker));
    EXPECT_EQ(product, "B450M");
}

TEST_F(HostFactsTest, MachineModelFailures)
{
    host.setFirmware(FirmwareField::Manufacturer, "Acme");
    // A failed product read makes the call return false, yet the maker is still filled.
    host.failFirmware(FirmwareField::ProductName, 2);
    std::string product = "stale", maker = "stale";
    EXPECT_FALSE(HostFacts::GetMachineModel(product, maker));
    EXPECT_EQ(product, "");
    EXPECT_EQ(maker, "Acme");  // the other text is still returned

    host.setFirmware(FirmwareField::ProductName, "Box");
    // Failing to open the firmware source clears both outputs.
    host.firmwareOpenError = 2;
    EXPECT_FALSE(HostFacts::GetMachineModel(product, maker));
    EXPECT_EQ(product, "");
    EXPECT_EQ(maker, "");
}

TEST_F(HostFactsTest, HostNameIsEscapedAndEmptyOnFailure)
{
    // The pair holds the error code and the text; a non-zero code gives "".
    host.hostName = {0, "lab\\pc\"1"};
    EXPECT_EQ(HostFacts::GetHostName(), R"(lab\\pc\"1)");
    host.hostName = {5, ""};
    EXPECT_EQ(HostFacts::GetHostName(), "");
}

TEST(ClientVersion, DropsTheLastComponentOfTheFourPartVersion)
{
    // Keeps the first three parts and pads missing ones with 0; empty input stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"5.8.66.0", "5.8.66"}, {"1.0.0", "1.0.0"}, {"1.2", "1.2.0"}, {"7", "7.0.0"}, {"", ""},
    };
    for (const auto& [product, client] : cases)
        EXPECT_EQ(vt::clientVersionFromProductVersion(product), client) << product;

    std::string version;
    ASSERT_TRUE(HostFacts::GetClientVersion(version));
    // Checks against the build's own version macro, so the test follows whatever version is
    // compiled in.
    EXPECT_EQ(version, vt::clientVersionFromProductVersion(VT_VERSION_STRING));
    EXPECT_EQ(HostFacts::GetArchitecture(), vt::clientArchitecture());
}

}  // namespace
