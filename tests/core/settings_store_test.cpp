/*
 * Checks how the settings store lays each kind of value out in the hive. Integers are four
 * little-endian bytes, plain strings are UTF-16 without terminator, protected strings are
 * upper-case hex of zero-padded 16-byte blocks, and binary text is raw code units. The fixture
 * reads and plants raw entries in an in-memory hive and reads the log file through a LogSandbox,
 * so a test can check both the stored bytes and each error line a call writes. Further tests cover
 * failed writes, the upgrade of legacy clear values, batches, the setting-name table, and an
 * upgrade cut short on a SQLite hive.
 */
#include "core/settings_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <climits>
#include <set>

#include "core/setting_names.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/value_cipher.h"
#include "tests/core/log_sandbox.h"
#include "platform/linux/sqlite_hive.h"
#include "tests/support/memory_hive.h"
#include "tests/support/temp_folder.h"

using namespace vt;
using platform::HiveValue;
using platform::ValueType;

namespace {

using Bytes = std::vector<uint8_t>;

class SettingsStoreTest : public ::testing::Test {
protected:
    // String tables are loaded so numbered error texts can be formatted, and the log is opened so
    // store errors reach the sandbox's file. Members are built in declaration order, sandbox first
    // and store_ last, and destroyed in reverse, so installed_ never outlives hive_.
    SettingsStoreTest() : installed_(hive_)
    {
        loadStringTables(VT_SOURCE_DIR "/res/strings");
        ClientLog::open();
    }

    // Reads straight from the hive, bypassing the store, and records a failure if the hive returns
    // a nonzero code.
    HiveValue raw(const std::string& name)
    {
        HiveValue value;
        EXPECT_EQ(hive_.read(kSettingsKeyPath, name, value), 0u) << name;
        return value;
    }
    // Plants an entry of any type and size, including ones the store itself would never write.
    void put(const std::string& name, ValueType type, Bytes data)
    {
        ASSERT_EQ(hive_.write(kSettingsKeyPath, name, HiveValue{type, std::move(data)}), 0u);
    }
    static Bytes utf16(std::u16string_view text)
    {
        const std::string bytes = test::leBytes(text);
        return Bytes(bytes.begin(), bytes.end());
    }
    // Records of the log (without their time stamps).
    std::vector<std::string> logged()
    {
        // substr(20) drops the 19-character date and time stamp and the space after it, leaving
        // the level tag first.
        std::vector<std::string> out;
        for (const auto& record : sandbox_.records())
            out.push_back(record.substr(20));
        return out;
    }

    test::LogSandbox sandbox_;
    test::MemoryHive hive_;
    test::ScopedHive installed_;
    const SettingsStore& store_ = settings();
};

TEST_F(SettingsStoreTest, IntegersAreLittleEndianDwords)
{
    // 120000 is 0x0001D4C0, stored low byte first as C0 D4 01 00; INT_MIN has only the top bit
    // set, in the last byte.
    const std::pair<int32_t, Bytes> cases[] = {
        {0, {0, 0, 0, 0}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {120000, {0xC0, 0xD4, 0x01, 0x00}},
        {INT_MIN, {0, 0, 0, 0x80}},
        {INT_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases) {
        ASSERT_TRUE(store_.writeInt("CpeId", value));
        const HiveValue stored = raw("CpeId");
        EXPECT_EQ(stored.type, ValueType::Dword);
        EXPECT_EQ(stored.data, bytes) << value;
        EXPECT_EQ(store_.readInt("CpeId", 7), value);
    }
    // A missing value, a String value and a three-byte Dword all give the default, and none of
    // these reads writes a log line.
    EXPECT_EQ(store_.readInt("HeartbeatInterval", 10), 10);  // missing
    put("A", ValueType::String, utf16(u"5"));
    put("B", ValueType::Dword, {1, 2, 3});
    EXPECT_EQ(store_.readInt("A", 10), 10);  // other type
    EXPECT_EQ(store_.readInt("B", 10), 10);  // not 4 bytes
    EXPECT_TRUE(logged().empty());
}

TEST_F(SettingsStoreTest, PlainStringsAreUtf16WithoutTerminator)
{
    ASSERT_TRUE(store_.writeString("OauthDebugRet", "veltrane com.pexlin://redirect?\u00e9\u4e2d"));
    EXPECT_EQ(raw("OauthDebugRet").type, ValueType::String);
    EXPECT_EQ(raw("OauthDebugRet").data, utf16(u"veltrane com.pexlin://redirect?\u00e9\u4e2d"));
    EXPECT_EQ(store_.readString("OauthDebugRet"), "veltrane com.pexlin://redirect?\u00e9\u4e2d");

    EXPECT_EQ(store_.readString("DebugOrchUrl", "fallback"), "fallback");
    // The length 7 makes the u16string keep the zero unit; reading stops at it and returns abc.
    put("Terminated", ValueType::String, utf16(std::u16string(u"abc\0def", 7)));
    EXPECT_EQ(store_.readString("Terminated"), "abc");
    put("Binary", ValueType::Binary, utf16(u"abc"));
    EXPECT_EQ(store_.readString("Binary", "d"), "d");
    // An empty stored string reads as empty text, not as the default.
    ASSERT_TRUE(store_.writeString("Empty", ""));
    EXPECT_EQ(store_.readString("Empty", "d"), "");
}

TEST_F(SettingsStoreTest, ProtectedStringsGrowByOneToSixteenZeroBytes)
{
    // Each text is padded with 1 to 16 zero bytes to a multiple of 16, and each byte becomes two
    // hex digits. The empty text and 15 characters fill one block, 32 digits; 16 characters need a
    // whole extra block, 64; 32 characters make three blocks, 96. The last row is 12 UTF-8 bytes,
    // one block.
    const std::pair<std::string, size_t> cases[] = {
        {"", 32},
        {"a", 32},
        {std::string(15, 'x'), 32},
        {"0123456789ABCDEF", 64},  // 16 characters
        {std::string(31, 'y'), 64},
        {std::string(32, 'z'), 96},
        {"\u5bc6\u7801 p\u00e4ss", 32},  // 6 + 2 + 4 UTF-8 bytes
    };
    for (const auto& [text, digits] : cases) {
        ASSERT_TRUE(store_.writeProtectedString("Password", text));
        const HiveValue stored = raw("Password");
        EXPECT_EQ(stored.type, ValueType::String);
        const std::string hex = store_.readString("Password");
        EXPECT_EQ(hex.size(), digits) << text;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_EQ(store_.readProtectedString("Password"), text);
    }
    EXPECT_EQ(store_.readProtectedString("AuthToken", "none"), "none");  // missing

    // No key deployed: the built-in one (one block of zero bytes encrypted).
    ASSERT_TRUE(store_.writeProtectedString("Username", ""));
    // The hex for the empty text is pinned, so any change in the built-in key or the padding shows
    // here.
    EXPECT_EQ(store_.readString("Username"), "319B304A4C55F3F5D1CA4ACA5657E275");
    EXPECT_TRUE(logged().empty());
}

TEST_F(SettingsStoreTest, DamagedProtectedValueGivesTheDefaultAndOneErrorLine)
{
    // 48 hex digits are 24 bytes, not a whole number of 16-byte blocks. The read gives the default
    // and leaves the stored text as it was.
    const std::string text48(48, 'A');
    ASSERT_TRUE(store_.writeString("AuthUrl", text48));
    EXPECT_EQ(store_.readProtectedString("AuthUrl", "dflt"), "dflt");
    EXPECT_EQ(store_.readString("AuthUrl"), text48);  // left as it is
    // The expected line is numbered text 1314 of the loaded tables, with the setting name filled
    // in.
    const auto expected = format(numberedText(1314).value().c_str(), "AuthUrl");
    EXPECT_EQ(logged(), std::vector<std::string>{"[ERROR] " + expected});

    // A stored text equal to the default is the default, not a damaged value.
    ASSERT_TRUE(store_.writeString("GeoId", "cn"));
    EXPECT_EQ(store_.readProtectedString("GeoId", "cn"), "cn");
    // An empty stored value is zero blocks: the empty text.
    ASSERT_TRUE(store_.writeString("GeoId", ""));
    EXPECT_EQ(store_.readProtectedString("GeoId", "cn"), "");
    // Neither the value equal to the default nor the empty value adds a line, so the AuthUrl error
    // is still the only one.
    EXPECT_EQ(logged().size(), 1u);
}

TEST_F(SettingsStoreTest, FailedWritesKeepTheOldValueAndLogTheCode)
{
    ASSERT_TRUE(store_.writeProtectedString("Password", "old"));
    ASSERT_TRUE(store_.writeInt("ErrorHasFix", 3));
    // From here every hive write fails with code 5 until failWrites(0).
    hive_.failWrites(5);

    // Starts at 99, so the test sees the code written into it: 5 on failure and later 0 on
    // success.
    uint32_t error = 99;
    EXPECT_FALSE(store_.writeProtectedString("Password", "new", &error));
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(store_.writeInt("ErrorHasFix", 4, &error));
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(store_.writeString("CrashFileName", "dump"));
    EXPECT_FALSE(store_.writeBinaryText("ThirdUser", "outer"));

    hive_.failWrites(0);
    EXPECT_EQ(store_.readProtectedString("Password"), "old");
    EXPECT_EQ(store_.readInt("ErrorHasFix", -1), 3);
    // Each failed write logs one line with its setting name and the hive code, whatever the kind
    // of value.
    EXPECT_EQ(logged(), (std::vector<std::string>{"[ERROR] Failed to save Password to registry, error code:5",
                                                  "[ERROR] Failed to save ErrorHasFix to registry, error code:5",
                                                  "[ERROR] Failed to save CrashFileName to registry, error code:5",
                                                  "[ERROR] Failed to save ThirdUser to registry, error code:5"}));
    EXPECT_TRUE(store_.writeProtectedString("Password", "new", &error));
    EXPECT_EQ(error, 0u);
}

TEST_F(SettingsStoreTest, BinaryTextIsTheRawCodeUnits)
{
    ASSERT_TRUE(store_.writeBinaryText("CustomerIdStr", "ab"));
    EXPECT_EQ(raw("CustomerIdStr").type, ValueType::Binary);
    // Two bytes per character, with no terminator and no hex: ab becomes a 0 b 0.
    EXPECT_EQ(raw("CustomerIdStr").data, (Bytes{'a', 0, 'b', 0}));
    EXPECT_EQ(store_.readBinaryText("CustomerIdStr"), "ab");

    EXPECT_EQ(store_.readBinaryText("ThirdUser"), "");  // missing
    // Reading drops a trailing odd byte, stops at a zero code unit, joins a surrogate pair into
    // one character, and gives empty text for no bytes.
    const std::pair<Bytes, std::string> stored[] = {
        {{'a', 0, 'b', 0, 'c'}, "ab"},                 // half a code unit at the end
        {{'a', 0, 0, 0, 'b', 0}, "a"},                 // cut at a zero code unit
        {{0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE}, "\u4e2d\U0001F600"},
        {{}, ""},
    };
    for (const auto& [bytes, text] : stored) {
        put("OrchErroResBinary", ValueType::Binary, bytes);
        EXPECT_EQ(store_.readBinaryText("OrchErroResBinary"), text);
    }
    // A String-typed value is not read as binary text.
    put("OrchErroResBinary", ValueType::String, utf16(u"sz"));
    EXPECT_EQ(store_.readBinaryText("OrchErroResBinary"), "");
}

TEST_F(SettingsStoreTest, UpgradeDoesNothingWhenTheProbesLookProtected)
{
    // Serial is clear but Username is 32 long, and with these values the upgrade changes nothing.
    ASSERT_TRUE(store_.writeString("Serial", "clear serial"));
    ASSERT_TRUE(store_.writeString("Username", std::string(32, 'u')));  // clear, but 32 long
    store_.upgradeLegacyValues();
    EXPECT_EQ(store_.readString("Serial"), "clear serial");
    EXPECT_EQ(store_.readString("Username"), std::string(32, 'u'));

    // With neither value present, the upgrade must create no entries.
    hive_.remove(kSettingsKeyPath, "Username");
    hive_.remove(kSettingsKeyPath, "Serial");
    store_.upgradeLegacyValues();  // nothing at all
    std::vector<platform::HiveEntry> entries;
    hive_.list(kSettingsKeyPath, entries);
    EXPECT_TRUE(entries.empty());
}

TEST_F(SettingsStoreTest, UpgradeProtectsTheNineLegacyValues)
{
    const std::pair<const char*, std::string> clear[] = {
        {"Username", "alice"},
        {"Password", "s3cret \u00e4"},
        {"CustomerId", "10086"},
        {"AuthUrl", "https://orch.example:8443"},
        {"FilterVerify", "d41d8cd98f00b204e9800998ecf8427e"},  // 32 long: protected anyway
        {"FilterVersion", "7"},
        {"HeartbeatUrl", "https://orch.example/hb"},
        {"AuthToken", "tok"},
    };
    for (const auto& [name, text] : clear)
        ASSERT_TRUE(store_.writeString(name, text));
    ASSERT_TRUE(store_.writeString("Serial", std::string(65, 's')));  // too long to be converted
    ASSERT_TRUE(store_.writeString("GatewayIp", "10.0.0.1"));         // not a legacy value

    store_.upgradeLegacyValues();
    for (const auto& [name, text] : clear) {
        EXPECT_EQ(store_.readProtectedString(name), text) << name;
        // Each protected value is hex of whole 16-byte blocks, so its length is a multiple of 32.
        EXPECT_EQ(store_.readString(name).size() % 32, 0u) << name;
    }
    // Serial stays clear at 65 characters, and GatewayIp is outside the upgrade.
    EXPECT_EQ(store_.readString("Serial"), std::string(65, 's'));
    EXPECT_EQ(store_.readString("GatewayIp"), "10.0.0.1");

    // With Username clear and short again, a second upgrade converts a 64-character Serial.
    ASSERT_TRUE(store_.writeString("Serial", std::string(64, 's')));
    ASSERT_TRUE(store_.writeString("Username", "bob"));
    store_.upgradeLegacyValues();
    EXPECT_EQ(store_.readProtectedString("Serial"), std::string(64, 's'));
    EXPECT_TRUE(logged().empty());
}

TEST_F(SettingsStoreTest, OtherKeysAreSeparate)
{
    // A store built on another key path reads and writes only under that path.
    const SettingsStore other("Software\\KVT PEXLIN\\Veltrane\\Other");
    ASSERT_TRUE(other.writeInt("CpeId", 9));
    EXPECT_EQ(store_.readInt("CpeId", -1), -1);
    EXPECT_EQ(other.readInt("CpeId", -1), 9);
}

TEST(SettingNames, TableHasEveryValueOnceWithItsKind)
{
    std::set<std::string_view> names;
    // A name inserted twice fails with that name, and the table must hold 56 distinct names.
    for (const auto& info : settingTable())
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_EQ(names.size(), 56u);
    const std::tuple<const char*, SettingKind, int32_t> samples[] = {
        {"CpeId", SettingKind::Integer, -1},          {"HeartbeatTimeout", SettingKind::Integer, 120000},
        {"ShowChangePass", SettingKind::Integer, 1},  {"ErrorHasFix", SettingKind::Integer, -1},
        {"Password", SettingKind::Protected, 0},      {"CustomerIdStr", SettingKind::BinaryText, 0},
        {"IninialCustomerId", SettingKind::Plain, 0},
    };
    for (const auto& [name, kind, intDefault] : samples) {
        const SettingInfo* info = findSetting(name);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_EQ(info->kind, kind) << name;
        EXPECT_EQ(info->intDefault, intDefault) << name;
    }
    // Lookup ignores case, so authtoken finds the AuthToken entry; ValueCipherKey has no entry.
    EXPECT_EQ(findSetting("authtoken"), findSetting("AuthToken"));
    EXPECT_EQ(findSetting("ValueCipherKey"), nullptr);
    EXPECT_EQ(settingKindName(SettingKind::Protected), "protected");
}

}  // namespace

namespace {

TEST_F(SettingsStoreTest, ABatchStoresEachKindAsItsSingleWriteDoes)
{
    uint32_t error = 99;
    // Each add is stored as its single write would store it, and the batch reports one error code
    // for all of them.
    ASSERT_TRUE(SettingsBatch(store_)
                    .addInt("ErrorHasFix", -1)
                    .addString("GatewayIp", "10.0.0.1")
                    .addProtectedString("FilterVerify", "check \u00e4")
                    .addBinaryText("ThirdUser", "outer")
                    .write(&error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(store_.readInt("ErrorHasFix", 0), -1);
    EXPECT_EQ(raw("ErrorHasFix").data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(store_.readString("GatewayIp"), "10.0.0.1");
    EXPECT_EQ(store_.readProtectedString("FilterVerify"), "check \u00e4");
    EXPECT_EQ(raw("ThirdUser").type, ValueType::Binary);
    EXPECT_EQ(store_.readBinaryText("ThirdUser"), "outer");

    hive_.failWrites(5);
    EXPECT_FALSE(SettingsBatch(store_).addInt("A", 1).addString("B", "b").write(&error));
    EXPECT_EQ(error, 5u);
    // A failed batch logs one line with its names joined by commas, not one line per value.
    EXPECT_EQ(logged(), std::vector<std::string>{"[ERROR] Failed to save A,B to registry, error code:5"});
}

// On the real hive: a conversion that fails part-way keeps nothing, so the
// next start converts every value once; none is protected twice.
TEST_F(SettingsStoreTest, AnUpgradeCutShortLeavesEveryValueAsItWas)
{
    // The values below are written through store_ into this database file.
    test::TempFolder folder;
    platform::SqliteHive sqlite(folder.path() / "registry.db");
    test::ScopedHive onDisk(sqlite);
    for (const char* name : {"Username", "Password", "AuthToken"})
        ASSERT_TRUE(store_.writeString(name, std::string("clear ") + name));

    // A second connection to the same file adds a trigger that aborts any update of the AuthToken
    // row, so the upgrade fails when it reaches that value.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "registry.db").c_str(), &other), SQLITE_OK);
    const auto exec = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    ASSERT_EQ(exec("CREATE TRIGGER refuse BEFORE UPDATE ON registry_values WHEN NEW.name = 'AuthToken'"
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    store_.upgradeLegacyValues();
    EXPECT_EQ(store_.readString("Username"), "clear Username") << "nothing is converted when one value fails";
    // The failed upgrade logs exactly one line.
    ASSERT_EQ(logged().size(), 1u);

    // With the trigger dropped and the second connection closed, a second upgrade converts each
    // value. Each then reads back as its clear text, so none was protected twice.
    ASSERT_EQ(exec("DROP TRIGGER refuse"), SQLITE_OK);
    sqlite3_close(other);
    store_.upgradeLegacyValues();
    for (const char* name : {"Username", "Password", "AuthToken"})
        EXPECT_EQ(store_.readProtectedString(name), std::string("clear ") + name) << name;
}

}  // namespace
