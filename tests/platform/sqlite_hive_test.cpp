// The SQLite hive on real files in a temporary folder, within one process.
// Several processes at once: sqlite_hive_process_test.cpp.
#include "platform/linux/sqlite_hive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

using namespace vt::platform;
using vt::test::TempFolder;

namespace {

// The one key path most tests use; other tests reach its subkey by appending text to it, or its
// parent by writing a shorter literal.
const std::string kKey = "Software\\KVT PEXLIN\\Veltrane\\Settings";

// The data vector is moved into the HiveValue, so callers can pass brace lists such as {1, 0, 0,
// 0} directly.
HiveValue value(ValueType type, std::vector<uint8_t> data)
{
    return HiveValue{type, std::move(data)};
}

// Writes each UTF-16 code unit as two bytes, low byte first, which is the byte form String values
// take in these tests. For example, u"AB" gives {0x41, 0, 0x42, 0}. The loop works on code units,
// so a character outside the basic plane comes out as two units and four bytes.
std::vector<uint8_t> utf16le(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// A second connection of our own, for changing the file behind the hive's back
// and for holding locks.
struct RawConnection {
    // A failed open is recorded with EXPECT rather than stopping the test from inside the
    // constructor.
    explicit RawConnection(const std::filesystem::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK); }
    // Closing also ends whatever this connection still holds, such as the open BEGIN IMMEDIATE
    // transaction or the exclusive lock used in later tests.
    ~RawConnection() { sqlite3_close(db); }
    // Runs one or more semicolon-separated statements with no row callback and no error text, and
    // returns SQLite's result code so tests can compare it with SQLITE_OK.
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
};

// Keeps only the permission bits, so the file type is dropped before comparing. For example,
// st_mode 0100600 for a regular file becomes 0600.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Each test gets a fresh temporary folder, and file names a database inside it that does not exist
// until a hive creates it. folder must be declared before file, because file's initializer calls
// folder.path().
class SqliteHiveTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path file = folder.path() / "registry.db";
};

// Covers the Dword extremes, non-ASCII UTF-16, empty data of both kinds and the empty value name.
// It also covers a name built from quotes and SQL text, which must be stored as a plain name and
// must not change the table.
TEST_F(SqliteHiveTest, ValuesOfEveryTypeReadBackFromTheFile)
{
    const struct {
        const char* name;
        HiveValue stored;
    } cases[] = {
        {"HeartbeatInterval", value(ValueType::Dword, {10, 0, 0, 0})},
        {"CpeId", value(ValueType::Dword, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"DebugOrchUrl", value(ValueType::String, utf16le(u"https://orch.example/\u00e9\u4e2d"))},
        {"CustomerIdStr", value(ValueType::Binary, {'a', 0, 'b', 0})},
        {"Raw", value(ValueType::Binary, {0, 1, 0xFE, 0xFF, 0, 0})},
        {"EmptyString", value(ValueType::String, {})},
        {"EmptyBinary", value(ValueType::Binary, {})},
        {"", value(ValueType::String, utf16le(u"default value"))},
        {"x'); DROP TABLE registry_values; --", value(ValueType::Binary, {'"', '\'', ';'})},
    };
    {
        SqliteHive writer(file);
        // The writer is destroyed at the end of this block, so nothing it kept in memory can
        // supply the reader's answers.
        for (const auto& entry : cases)
            ASSERT_EQ(writer.write(kKey, entry.name, entry.stored), 0u) << entry.name << writer.lastErrorText();
    }
    // A fresh object on the same file: what comes back was in the file.
    SqliteHive reader(file);
    for (const auto& entry : cases) {
        HiveValue read;
        ASSERT_EQ(reader.read(kKey, entry.name, read), 0u) << entry.name;
        EXPECT_EQ(read.type, entry.stored.type) << entry.name;
        EXPECT_EQ(read.data, entry.stored.data) << entry.name;
    }
}

// Two hive objects on one file stand in for two connections: each one's writes must be visible to
// the other's next read.
TEST_F(SqliteHiveTest, ReadsSeeEveryChangeMadeByAnotherConnection)
{
    SqliteHive first(file);
    SqliteHive second(file);
    HiveValue read;
    ASSERT_EQ(first.write(kKey, "LangId", value(ValueType::Dword, {1, 0, 0, 0})), 0u);
    ASSERT_EQ(second.read(kKey, "LangId", read), 0u);
    EXPECT_EQ(read.data, (std::vector<uint8_t>{1, 0, 0, 0}));

    // An overwrite may change the type as well as the data.
    ASSERT_EQ(second.write(kKey, "LangId", value(ValueType::String, utf16le(u"2052"))), 0u);
    ASSERT_EQ(first.read(kKey, "LangId", read), 0u);
    EXPECT_EQ(read.type, ValueType::String);
    EXPECT_EQ(read.data, utf16le(u"2052"));

    // The raw connection deletes every row directly. The following read then returns 2 rather than
    // a remembered value, which shows the hive reads the file each time.
    RawConnection raw(file);
    ASSERT_EQ(raw.exec("DELETE FROM registry_values"), SQLITE_OK);
    EXPECT_EQ(first.read(kKey, "LangId", read), 2u);
}

TEST_F(SqliteHiveTest, MissingValuesAndKeys)
{
    SqliteHive hive(file);
    ASSERT_EQ(hive.write(kKey, "Present", value(ValueType::Dword, {1, 0, 0, 0})), 0u);

    // Presetting the output with {9} lets the test see that a failing read leaves its output
    // untouched.
    HiveValue read = value(ValueType::Binary, {9});
    EXPECT_EQ(hive.read(kKey, "Absent", read), 2u);
    EXPECT_EQ(read.data, std::vector<uint8_t>{9}) << "a failed read leaves the output alone";
    // Keys match exactly: neither a subkey nor a parent of kKey sees the values stored under kKey.
    EXPECT_EQ(hive.read(kKey + "\\Sub", "Present", read), 2u);
    EXPECT_EQ(hive.read("Software\\KVT PEXLIN", "Present", read), 2u);
    EXPECT_EQ(hive.remove(kKey, "Absent"), 2u);

    // The output starts with a stale entry, which shows that list replaces its output rather than
    // appending to it. A key with no values lists as success with an empty result, not as 2.
    std::vector<HiveEntry> entries{{"stale", {}}};
    EXPECT_EQ(hive.list("Software\\Nothing", entries), 0u);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(hive.lastErrorText(), "") << "a missing value is not a failure";
}

TEST_F(SqliteHiveTest, ListAndRemove)
{
    SqliteHive hive(file);
    ASSERT_EQ(hive.write(kKey, "Username", value(ValueType::String, utf16le(u"AB"))), 0u);
    ASSERT_EQ(hive.write(kKey, "AuthToken", value(ValueType::String, {})), 0u);
    ASSERT_EQ(hive.write(kKey, "OtpToken", value(ValueType::Dword, {7, 0, 0, 0})), 0u);
    ASSERT_EQ(hive.write(kKey + "\\Other", "Username", value(ValueType::Binary, {1})), 0u);

    std::vector<HiveEntry> entries;
    // The values were written in the order Username, AuthToken, OtpToken but come back in name
    // order. The same name stored under the subkey is not included.
    ASSERT_EQ(hive.list(kKey, entries), 0u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "AuthToken");
    EXPECT_TRUE(entries[0].value.data.empty());
    EXPECT_EQ(entries[1].name, "OtpToken");
    EXPECT_EQ(entries[1].value.type, ValueType::Dword);
    EXPECT_EQ(entries[1].value.data, (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(entries[2].name, "Username");
    EXPECT_EQ(entries[2].value.data, utf16le(u"AB"));

    ASSERT_EQ(hive.remove(kKey, "OtpToken"), 0u);
    // A second removal of the same name finds nothing and reports 2, like any missing value.
    EXPECT_EQ(hive.remove(kKey, "OtpToken"), 2u);
    HiveValue read;
    EXPECT_EQ(hive.read(kKey, "OtpToken", read), 2u);
    ASSERT_EQ(hive.list(kKey, entries), 0u);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(hive.read(kKey + "\\Other", "Username", read), 0u) << "another key keeps its value";
}

TEST_F(SqliteHiveTest, ReplacedAndRemovedSecretsLeaveNothingInTheFile)
{
    const std::string secret = "tok-3f9a1c77e0d54b2a";
    // Stores the token as raw bytes, so a search of the file's text for secret can find it if any
    // copy survives.
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    {
        SqliteHive hive(file);
        ASSERT_EQ(hive.write(kKey, "AuthToken", value(ValueType::Binary, bytes(secret + "-token"))), 0u);
        ASSERT_EQ(hive.write(kKey, "OtpRecover", value(ValueType::Binary, bytes(secret + "-codes"))), 0u);
        ASSERT_EQ(hive.write(kKey, "Username", value(ValueType::Binary, bytes("kept"))), 0u);
        // One secret is overwritten with empty data and the other is removed. The file must then
        // hold neither, while the untouched "kept" value remains.
        ASSERT_EQ(hive.write(kKey, "AuthToken", value(ValueType::Binary, {})), 0u);
        ASSERT_EQ(hive.remove(kKey, "OtpRecover"), 0u);
    }
    // The last connection's close folds the log into the file and removes it.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    const std::string content = vt::test::readFile(file);
    EXPECT_NE(content.find("kept"), std::string::npos);
    // Both secrets start with the same prefix, so this single search covers both of them.
    EXPECT_EQ(content.find(secret), std::string::npos) << "a freed value stays readable in the file";
}

// Four threads share one hive object, and each writes and reads back 50 names of its own. Because
// || short-circuits, data[1] is only read after a successful read. i stays below 50, so it fits in
// that byte exactly.
TEST_F(SqliteHiveTest, ThreadsShareOneHive)
{
    SqliteHive hive(file);
    constexpr int kThreads = 4;
    constexpr int kValues = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
                HiveValue read;
                if (hive.write(kKey, name, value(ValueType::Dword, {uint8_t(t), uint8_t(i), 0, 0})) != 0 ||
                    hive.read(kKey, name, read) != 0 || read.data[1] != i)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0) << hive.lastErrorText();
    std::vector<HiveEntry> entries;
    ASSERT_EQ(hive.list(kKey, entries), 0u);
    // 4 × 50 = 200 distinct names must all be listed, so no write was lost or merged with another.
    EXPECT_EQ(entries.size(), static_cast<size_t>(kThreads * kValues));
}

TEST_F(SqliteHiveTest, NamesCompareWithoutAsciiCaseAndKeepTheirFirstSpelling)
{
    SqliteHive hive(file);
    // The second write uses different ASCII case in both the key and the name. It still replaces
    // the same value: the data becomes "b", but the listed name keeps the first spelling,
    // "AuthUrl".
    ASSERT_EQ(hive.write(kKey, "AuthUrl", value(ValueType::String, utf16le(u"a"))), 0u);
    ASSERT_EQ(
        hive.write("software\\kvt pexlin\\VELTRANE\\settings", "AUTHURL", value(ValueType::String, utf16le(u"b"))), 0u);

    HiveValue read;
    ASSERT_EQ(hive.read(kKey, "authurl", read), 0u);
    EXPECT_EQ(read.data, utf16le(u"b"));
    std::vector<HiveEntry> entries;
    ASSERT_EQ(hive.list("SOFTWARE\\KVT PEXLIN\\Veltrane\\Settings", entries), 0u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "AuthUrl");

    // Only ASCII letters fold.
    ASSERT_EQ(hive.write(kKey, "\u00c9t\u00e9", value(ValueType::Dword, {1, 0, 0, 0})), 0u);
    EXPECT_EQ(hive.read(kKey, "\u00e9t\u00e9", read), 2u);
    EXPECT_EQ(hive.remove(kKey, "authURL"), 0u);
}

TEST_F(SqliteHiveTest, CreatesAPrivateFolderAndFile)
{
    // Neither folder exists yet; the first write creates both of them and the file.
    const auto nested = folder.path() / "config" / "pexlin" / "registry.db";
    SqliteHive hive(nested);
    ASSERT_EQ(hive.write(kKey, "Serial", value(ValueType::String, utf16le(u"S"))), 0u) << hive.lastErrorText();
    EXPECT_EQ(modeOf(folder.path() / "config"), 0700u);
    EXPECT_EQ(modeOf(nested.parent_path()), 0700u);
    EXPECT_EQ(modeOf(nested), 0600u);
    // Masking with 0077 requires only that group and other bits are clear on the journal; its
    // owner bits may be anything.
    EXPECT_EQ(modeOf(nested.string() + "-wal") & 0077, 0u) << "the journal is as private as the file";
}

TEST(DefaultSqliteHive, LivesInTheConfigurationFolder)
{
    // The default hive keeps the path it found at its first use for the
    // whole process, so the folder lives as long as the process.
    static TempFolder folder;
    // Overwrites any inherited value (third argument 1) before defaultHive() is first used, since
    // that hive keeps the path it finds at its first use.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1), 0);
    ASSERT_EQ(defaultHivePath(), folder.path() / "pexlin" / "registry.db");

    Hive& hive = defaultHive();
    // Comparing addresses checks that both calls return the same object.
    EXPECT_EQ(&hive, &defaultHive()) << "one hive per process";
    ASSERT_EQ(hive.write(kKey, "LangId", value(ValueType::Dword, {4, 8, 0, 0})), 0u);
    // A separate hive opened on the expected path sees the value, so the default hive wrote to
    // exactly that file.
    SqliteHive direct(folder.path() / "pexlin" / "registry.db");
    HiveValue read;
    ASSERT_EQ(direct.read(kKey, "LangId", read), 0u);
    EXPECT_EQ(read.data, (std::vector<uint8_t>{4, 8, 0, 0}));
    EXPECT_EQ(modeOf(folder.path() / "pexlin"), 0700u);
    EXPECT_EQ(modeOf(folder.path() / "pexlin" / "registry.db"), 0600u);
}

// Files and folders the hive cannot use: every call fails with the same
// number and a text that names the problem, and nothing crashes.
TEST_F(SqliteHiveTest, UnusableFilesFailOnEveryCall)
{
    // A regular file named "plain" makes "plain/registry.db" unreachable, because a part of the
    // path is not a folder.
    std::ofstream(folder.path() / "plain") << "a file where a folder should be";
    const auto real = folder.path() / "real.db";
    {
        // real.db holds one value and is the source of the link and of both copies.
        SqliteHive hive(real);
        ASSERT_EQ(hive.write(kKey, "Serial", value(ValueType::String, utf16le(u"S"))), 0u);
    }
    const auto link = folder.path() / "link.db";
    std::filesystem::create_symlink(real, link);
    const auto fifo = folder.path() / "fifo.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto shared = folder.path() / "shared.db";
    std::filesystem::copy_file(real, shared);
    // shared belongs to this user but anyone may read or write it; the end of the test shows it is
    // narrowed rather than refused.
    std::filesystem::permissions(shared, std::filesystem::perms(0666));
    const auto foreign = folder.path() / "foreign.db";
    std::filesystem::copy_file(real, foreign);
    // Handing a file to user id 65534 succeeds only as root. Other users expect -1 here and use a
    // different case below.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), ::geteuid() == 0 ? 0 : -1);

    // Each case gives the code every call must return and a piece of text that lastErrorText must
    // contain. An empty path gives 3 with a text naming XDG_CONFIG_HOME.
    const struct {
        std::filesystem::path file;
        uint32_t error;
        const char* text;
    } cases[] = {
        {folder.path() / "plain" / "registry.db", 3, "Not a directory"},
        {std::filesystem::path(), 3, "XDG_CONFIG_HOME"},
        {link, 5, "symbolic link"},
        {fifo, 5, "not a regular file"},
        // Only root can give a file away; others see the case of their own
        // file that others may write to, which is narrowed, not refused.
        {::geteuid() == 0 ? foreign : std::filesystem::path(), ::geteuid() == 0 ? 5u : 3u,
         ::geteuid() == 0 ? "another user" : "XDG_CONFIG_HOME"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.file);
        SqliteHive hive(entry.file);
        HiveValue read;
        std::vector<HiveEntry> entries;
        // Each call is made twice, so the same code must also come back once the first failure has
        // happened.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(hive.read(kKey, "Serial", read), entry.error);
            EXPECT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {1, 0, 0, 0})), entry.error);
            EXPECT_EQ(hive.remove(kKey, "Serial"), entry.error);
            EXPECT_EQ(hive.list(kKey, entries), entry.error);
        }
        EXPECT_NE(hive.lastErrorText().find(entry.text), std::string::npos) << hive.lastErrorText();
        // The error text also carries the numeric code itself.
        EXPECT_NE(hive.lastErrorText().find(std::to_string(entry.error)), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a refused file is left as it was";

    // This user's own file that others could read or write is narrowed.
    SqliteHive hive(shared);
    HiveValue read;
    ASSERT_EQ(hive.read(kKey, "Serial", read), 0u) << hive.lastErrorText();
    EXPECT_EQ(modeOf(shared), 0600u);
}

// The database's folder holds its journals: a folder of this user that
// others may use is narrowed; a link in its place is refused and left.
TEST_F(SqliteHiveTest, TheDatabaseFolderIsThisUsersAlone)
{
    const auto open = folder.path() / "open";
    std::filesystem::create_directory(open);
    // A folder of this user that anyone may use; after the hive writes into it, its mode must be
    // 0700.
    std::filesystem::permissions(open, std::filesystem::perms(0777));
    {
        SqliteHive hive(open / "registry.db");
        ASSERT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {1, 0, 0, 0})), 0u) << hive.lastErrorText();
    }
    EXPECT_EQ(modeOf(open), 0700u);

    const auto linked = folder.path() / "linked";
    // A directory link to that same folder is refused with 5 on the first call, and the link
    // itself is left in place.
    std::filesystem::create_directory_symlink(open, linked);
    SqliteHive hive(linked / "registry.db");
    HiveValue read;
    EXPECT_EQ(hive.read(kKey, "Serial", read), 5u);
    EXPECT_NE(hive.lastErrorText().find("symbolic link"), std::string::npos) << hive.lastErrorText();
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
}

// Hive notices are caught here instead of reaching a log.
std::vector<std::string>& caughtHiveNotices()
{
    // A function-local static gives the handler, which captures nothing, a place to store notices.
    static std::vector<std::string> notices;
    return notices;
}

// Installs a handler that records each notice for the lifetime of the object. The destructor
// removes it, so no later test writes into this vector.
struct CatchHiveNotices {
    CatchHiveNotices()
    {
        caughtHiveNotices().clear();
        setHiveNoticeHandler([](const std::string& notice) { caughtHiveNotices().push_back(notice); });
    }
    ~CatchHiveNotices() { setHiveNoticeHandler(nullptr); }
};

TEST_F(SqliteHiveTest, ADamagedFileIsMovedAsideAndANewOneMade)
{
    CatchHiveNotices notices;
    // Makes a valid database holding one value through a hive that is already closed, then
    // overwrites its first 16 bytes. It returns the resulting bytes for comparison with the copy
    // set aside.
    const auto damagedHeader = [&] {
        {
            SqliteHive hive(file);
            EXPECT_EQ(hive.write(kKey, "Serial", value(ValueType::String, utf16le(u"S"))), 0u);
        }
        // Opening with in|out does not truncate the file, so only the first 16 bytes change.
        std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write("garbage garbage!", 16);
        return vt::test::readFile(file);
    };
    const struct {
        const char* what;
        std::function<std::string()> make;  // writes the file, returns its bytes
    } cases[] = {
        {"not a database", [&] {
             // 8192 'x' bytes form a file that is not a database at all.
             std::ofstream(file) << std::string(8192, 'x');
             return std::string(8192, 'x');
         }},
        {"damaged header", damagedHeader},
    };
    // The hive is expected to move a damaged file to the same path with ".damaged" appended.
    const std::filesystem::path aside = file.string() + ".damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Notices are cleared for each case, so the second case does not count the first case's
        // notice.
        caughtHiveNotices().clear();
        const std::string before = c.make();
        SqliteHive hive(file);
        HiveValue read;
        // The new, empty file has no value, so the read reports 2 rather than an error.
        EXPECT_EQ(hive.read(kKey, "Serial", read), 2u) << hive.lastErrorText();
        ASSERT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {7, 0, 0, 0})), 0u);
        // In the second case the ".damaged" file left by the first case must hold the new bytes,
        // so an existing copy is replaced.
        EXPECT_EQ(vt::test::readFile(aside), before) << "the old content is kept beside the new file";
        EXPECT_EQ(modeOf(file), 0600u);
        ASSERT_EQ(caughtHiveNotices().size(), 1u);
        EXPECT_NE(caughtHiveNotices()[0].find(file.string() + " was damaged"), std::string::npos);
        EXPECT_NE(caughtHiveNotices()[0].find(aside.string()), std::string::npos);
    }
}

TEST_F(SqliteHiveTest, AFailedOpenIsRetriedOnTheNextCall)
{
    // A folder in the file's place makes opening fail with a code that is neither success nor
    // "missing".
    std::filesystem::create_directory(file);  // a folder in the file's place
    SqliteHive hive(file);
    HiveValue read;
    const uint32_t error = hive.read(kKey, "Serial", read);
    EXPECT_NE(error, 0u);
    EXPECT_NE(error, 2u);
    // Once the folder is gone, the same object opens the file on its next call, so a failed open
    // is not remembered.
    std::filesystem::remove(file);
    EXPECT_EQ(hive.read(kKey, "Serial", read), 2u);
    EXPECT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {1, 0, 0, 0})), 0u);
}

TEST_F(SqliteHiveTest, ValuesWrittenTogetherAreKeptAllOrNone)
{
    SqliteHive hive(file);
    const std::vector<HiveEntry> first = {{"FilterVerify", value(ValueType::String, utf16le(u"v1"))},
                                          {"FilterVersion", value(ValueType::String, utf16le(u"1"))}};
    ASSERT_EQ(hive.writeValues(kKey, first), 0u) << hive.lastErrorText();
    HiveValue read;
    ASSERT_EQ(hive.read(kKey, "FilterVersion", read), 0u);
    EXPECT_EQ(read.data, utf16le(u"1"));

    // Another writer refuses the second value: the first is not kept either.
    RawConnection other(file);
    // The trigger fires only on an UPDATE of the row named FilterVersion, which the first batch
    // created. The second batch writes FilterVerify first and is then aborted on FilterVersion, so
    // FilterVerify still holding "v1" shows the whole batch was rolled back.
    ASSERT_EQ(other.exec("CREATE TRIGGER refuse BEFORE UPDATE ON registry_values WHEN NEW.name = 'FilterVersion'"
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    const std::vector<HiveEntry> second = {{"FilterVerify", value(ValueType::String, utf16le(u"v2"))},
                                           {"FilterVersion", value(ValueType::String, utf16le(u"2"))}};
    EXPECT_NE(hive.writeValues(kKey, second), 0u);
    // The trigger's message reaches lastErrorText.
    EXPECT_NE(hive.lastErrorText().find("refused"), std::string::npos) << hive.lastErrorText();
    ASSERT_EQ(hive.read(kKey, "FilterVerify", read), 0u);
    EXPECT_EQ(read.data, utf16le(u"v1"));

    // The connection is usable again afterwards (no transaction left open).
    ASSERT_EQ(other.exec("DROP TRIGGER refuse"), SQLITE_OK);
    // Success after the trigger is dropped shows the failed batch left no transaction open on the
    // hive's connection.
    ASSERT_EQ(hive.writeValues(kKey, second), 0u) << hive.lastErrorText();
    EXPECT_EQ(hive.read(kKey, "FilterVersion", read), 0u);
    EXPECT_EQ(read.data, utf16le(u"2"));
}

// Another connection holds a lock past the (short) busy timeout: the call
// gives up with 170 and works again once the lock is gone.
TEST_F(SqliteHiveTest, ALockHeldPastTheBusyTimeoutGivesBusy)
{
    // A short timeout keeps each blocked call brief.
    const std::chrono::milliseconds busyTimeout(30);
    HiveValue read;
    {
        SqliteHive hive(file, busyTimeout);
        ASSERT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {1, 0, 0, 0})), 0u);
        RawConnection other(file);
        // BEGIN IMMEDIATE takes the write lock, and the transaction stays open until `other`
        // closes at the end of this block. The INSERT gives four values by position.
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE; INSERT INTO registry_values VALUES ('k', 'n', 4, x'00000000')"),
                  SQLITE_OK);
        EXPECT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {2, 0, 0, 0})), 170u);
        EXPECT_EQ(hive.remove(kKey, "Serial"), 170u);
        EXPECT_NE(hive.lastErrorText().find("locked"), std::string::npos) << hive.lastErrorText();
        // The read still succeeds and returns the committed data[0] of 1, while the other
        // connection holds the write lock.
        ASSERT_EQ(hive.read(kKey, "Serial", read), 0u) << "readers go on beside a writer";
        EXPECT_EQ(read.data[0], 1);
    }
    {
        // A connection in exclusive locking mode shuts out every other one,
        // so even opening the file times out.
        RawConnection other(file);
        // In exclusive locking mode the connection keeps its lock after COMMIT until it closes, so
        // a hive opened now fails even to read.
        ASSERT_EQ(other.exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN IMMEDIATE; DELETE FROM registry_values; COMMIT"),
                  SQLITE_OK);
        SqliteHive hive(file, busyTimeout);
        EXPECT_EQ(hive.read(kKey, "Serial", read), 170u);
        EXPECT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {3, 0, 0, 0})), 170u);
    }
    // With the raw connection closed, its deletion is visible: the value is gone (2) and a new
    // write succeeds.
    SqliteHive hive(file, busyTimeout);
    EXPECT_EQ(hive.read(kKey, "Serial", read), 2u);
    EXPECT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {3, 0, 0, 0})), 0u);
}

// A read-only file can be read but not changed; a folder the user may not
// enter cannot be used at all. Root passes every permission check, so the
// checks run in a child process that gives up root first.
TEST_F(SqliteHiveTest, PermissionsThatForbidGiveAccessDenied)
{
    const auto readOnly = folder.path() / "readonly" / "registry.db";
    const auto closed = folder.path() / "closed" / "registry.db";
    // Both databases are created while this process still has every right, before the permissions
    // are narrowed.
    for (const auto& path : {readOnly, closed}) {
        SqliteHive hive(path);
        ASSERT_EQ(hive.write(kKey, "Serial", value(ValueType::Dword, {1, 0, 0, 0})), 0u);
    }
    // 0755 on the temporary folder lets a child running as another user pass through to the two
    // subfolders.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(readOnly.parent_path(), std::filesystem::perms(0777));
    std::filesystem::permissions(readOnly, std::filesystem::perms(0444));
    // Mode 0 on the folder keeps every non-root user out of it, including out of its journal
    // files.
    std::filesystem::permissions(closed.parent_path(), std::filesystem::perms(0));
    // Under root the child is another user, whose database folders these
    // are for the time of its run (a folder of someone else is refused).
    const uid_t childUser = ::geteuid() == 0 ? 65534 : ::geteuid();
    const auto handFolders = [&](uid_t user) {
        for (const auto& path : {readOnly, closed})
            ASSERT_EQ(::chown(path.parent_path().c_str(), user, static_cast<gid_t>(-1)), 0);
    };
    // The folders are handed to the child's user, because a database folder belonging to someone
    // else would be refused for a different reason.
    handFolders(childUser);

    // A pipe carries the child's five result codes back as raw bytes.
    int results[2] = {};
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped before the user, because once the user id is no longer root,
        // setresgid would not be permitted. Exit code 2 marks a failed drop.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        uint32_t codes[5];
        HiveValue read;
        SqliteHive readOnlyHive(readOnly);
        codes[0] = readOnlyHive.read(kKey, "Serial", read);
        codes[1] = readOnlyHive.write(kKey, "Serial", value(ValueType::Dword, {2, 0, 0, 0}));
        codes[2] = readOnlyHive.remove(kKey, "Serial");
        SqliteHive closedHive(closed);
        codes[3] = closedHive.read(kKey, "Serial", read);
        codes[4] = closedHive.write(kKey, "Serial", value(ValueType::Dword, {2, 0, 0, 0}));
        ::_exit(::write(results[1], codes, sizeof codes) == sizeof codes ? 0 : 3);
    }
    ::close(results[1]);
    uint32_t codes[5] = {};
    // The parent closed its write end first, so this read ends rather than blocks if the child
    // dies without writing.
    const ssize_t got = ::read(results[0], codes, sizeof codes);
    ::close(results[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Ownership and permissions are restored before any assertion can stop the test, so the
    // fixture can still delete the folder.
    handFolders(::geteuid());
    std::filesystem::permissions(closed.parent_path(), std::filesystem::perms(0700));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof codes));
    EXPECT_EQ(codes[0], 0u) << "a read-only file is still readable";
    EXPECT_EQ(codes[1], 5u);
    EXPECT_EQ(codes[2], 5u);
    EXPECT_EQ(codes[3], 5u);
    EXPECT_EQ(codes[4], 5u);

    // This process, which owns the file, reads the original 1, so the denied write and removal
    // changed nothing.
    SqliteHive owner(readOnly);
    HiveValue read;
    ASSERT_EQ(owner.read(kKey, "Serial", read), 0u);
    EXPECT_EQ(read.data[0], 1) << "the denied write left the value alone";
}

} // namespace
