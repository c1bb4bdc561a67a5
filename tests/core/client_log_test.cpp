/*
 * Checks the process-wide ClientLog against a sandboxed data folder, using a virtual clock fixed
 * at 10:00 on one day. A log file is the two-byte mark, then lines of "timestamp [LEVEL] message"
 * each ending in a line feed, all in UTF-16 little-endian; fileOf and dated build files in that
 * form. The tests drive the static ClientLog calls directly and compare the file bytes, or the
 * messages a RecordingWindow received.
 */
#include "core/client_log.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "core/string_table.h"
#include "core/text.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/message_target.h"
#include "tests/core/log_sandbox.h"
#include "tests/support/file_text.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"
#include "tests/support/virtual_clock.h"

using namespace std::chrono;
using namespace vt;

namespace {

// These two bytes begin every log file, before any record.
const std::string kMark("\xFF\xFE", 2);

// The records a main window got as message 1025, in order.
std::vector<std::string> recordsOf(const test::RecordingWindow& window)
{
    std::vector<std::string> texts;
    // Every message must be a log record with code 0. A message without text becomes "(not a
    // text)" so that the comparison still fails.
    for (const auto& message : window.received()) {
        EXPECT_EQ(message.id, kMsgLogRecord);
        EXPECT_EQ(message.code, 0);
        texts.push_back(message.text.value_or("(not a text)"));
    }
    return texts;
}

class ClientLogTest : public ::testing::Test {
protected:
    // Every expected timestamp derives from this clock, which starts at 10:00 and stays installed
    // for the whole test.
    ClientLogTest() : clock_(sys_days{year{2024} / 4 / 20} + hours(10)), installed_(clock_) {}
    // English is restored because NumberedTextsInTheUiLanguage switches the UI language to
    // Chinese.
    ~ClientLogTest() override { setUiLanguage(kLangEnglish); }

    void writeFile(const std::string& bytes)
    {
        // Truncates the file and writes the raw bytes, mark included, so a test controls the file
        // exactly.
        std::ofstream out(sandbox_.logFile(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A record dated `daysAgo` days before the clock's day.
    static std::string dated(int daysAgo, const std::string& rest)
    {
        // Gives 09:00 on the day `daysAgo` days back. The first 19 characters of a formatted
        // record are its date and time, and `rest` supplies the level and text after them.
        const auto when = sys_days{year{2024} / 4 / 20} - days(daysAgo) + hours(9);
        return logrec::formatRecord(when, LogLevel::Info, "x").substr(0, 19) + rest;
    }
    static std::string fileOf(const std::vector<std::string>& lines)
    {
        // Uses the same encoding ClientLog writes: the mark, then each line in UTF-16
        // little-endian with its line feed.
        std::u16string text;
        for (const auto& line : lines)
            text += toUtf16(line) + u"\n";
        return kMark + test::leBytes(text);
    }

    test::LogSandbox sandbox_;
    test::VirtualClock clock_;
    test::ScopedClock installed_;
};

TEST_F(ClientLogTest, OpenMakesFolderAndFileOnceAndRecordsHaveTheirExactBytes)
{
    // Before open, a write is dropped and no file is made.
    ClientLog::write("before open", LogLevel::Info);
    EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));

    ClientLog::open("Veltrane.dll");
    EXPECT_TRUE(ClientLog::enabled());
    EXPECT_EQ(ClientLog::dataFolder(), sandbox_.root() / "data" / "pexlin");  // parents made too
    EXPECT_EQ(ClientLog::logFilePath(), sandbox_.logFile());
    EXPECT_EQ(ClientLog::moduleName(), "Veltrane.dll");
    // A new file holds only the mark.
    EXPECT_EQ(sandbox_.fileBytes(), kMark);

    ClientLog::write("link up, gw 10.0.0.1 \u4e2d", LogLevel::Info);
    // Advancing 61 seconds moves the next timestamp from 10:00:00 to 10:01:01.
    clock_.advance(seconds(61));
    ClientLog::writeDebug("dbg");
    ClientLog::write("", LogLevel::Error);  // empty: nothing
    EXPECT_EQ(sandbox_.fileBytes(), kMark + test::leBytes(u"2024-04-20 10:00:00 [INFO] link up, gw 10.0.0.1 \u4e2d\n"
                                                          u"2024-04-20 10:01:01 [DEBUG] dbg\n"));

    // Later opens return at once: the place stays.
    setenv("XDG_DATA_HOME", (sandbox_.root() / "other").c_str(), 1);
    // A null module name also leaves the stored name as it was.
    ClientLog::open(nullptr);
    EXPECT_EQ(ClientLog::logFilePath(), sandbox_.logFile());
    EXPECT_EQ(ClientLog::moduleName(), "Veltrane.dll");

    ClientLog::close();
    EXPECT_FALSE(ClientLog::enabled());
    ClientLog::write("after close", LogLevel::Error);
    ClientLog::writeFormatDebug("after close %d", 1);
    // The file holds only the two records written before close.
    EXPECT_EQ(sandbox_.records().size(), 2u);
}

TEST_F(ClientLogTest, OpenKeepsAnExistingFile)
{
    std::filesystem::create_directories(sandbox_.logFile().parent_path());
    // An existing file is appended to, not replaced by a fresh mark.
    writeFile(fileOf({"2024-04-19 10:00:00 [INFO] old run"}));
    ClientLog::open();
    ClientLog::write("new run", LogLevel::Notice);
    EXPECT_EQ(sandbox_.records(),
              (std::vector<std::string>{"2024-04-19 10:00:00 [INFO] old run", "2024-04-20 10:00:00 [NOTICE] new run"}));
}

TEST_F(ClientLogTest, EveryLevelGetsItsTag)
{
    ClientLog::open();
    // Levels 0 to 4 map to DEBUG, INFO, WARN, ERROR and NOTICE, and 9 is tagged UNKNOWN.
    for (int level : {0, 1, 2, 3, 4, 9})
        ClientLog::write("m", static_cast<LogLevel>(level));
    const std::vector<std::string> expected = {
        "2024-04-20 10:00:00 [DEBUG] m", "2024-04-20 10:00:00 [INFO] m",   "2024-04-20 10:00:00 [WARN] m",
        "2024-04-20 10:00:00 [ERROR] m", "2024-04-20 10:00:00 [NOTICE] m", "2024-04-20 10:00:00 [UNKNOWN] m"};
    EXPECT_EQ(sandbox_.records(), expected);
}

TEST_F(ClientLogTest, OtherFileAndAFileRemovedMeanwhileStartWithTheMark)
{
    ClientLog::open();
    const auto other = sandbox_.root() / "api.log";
    // The redirected file is new and gets the mark before its first record.
    ClientLog::setLogFilePath(other);
    ClientLog::write("to the other file", LogLevel::Info);
    std::string bytes;
    ASSERT_TRUE(logfile::readAll(other, bytes));
    EXPECT_EQ(bytes, kMark + test::leBytes(u"2024-04-20 10:00:00 [INFO] to the other file\n"));

    std::filesystem::remove(other);
    // The next write notices the removal and recreates the file, starting with the mark.
    ClientLog::writeDebug("again");
    ASSERT_TRUE(logfile::readAll(other, bytes));
    EXPECT_EQ(bytes, kMark + test::leBytes(u"2024-04-20 10:00:00 [DEBUG] again\n"));
    EXPECT_EQ(sandbox_.fileBytes(), kMark);  // the default file was created and left alone
}

TEST_F(ClientLogTest, AttachedWindowGetsWriteRecordsOfEveryLevelButNotWriteDebug)
{
    ClientLog::open();
    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    // write() sends each record, line feed included, to the window at every level, Debug too.
    // writeDebug and writeFormatDebug reach only the file, so the file holds four records and the
    // window two.
    ClientLog::write("shown", LogLevel::Info);
    ClientLog::write("debug through write", LogLevel::Debug);
    ClientLog::writeDebug("file only");
    ClientLog::writeFormatDebug("file only %s", "too");
    EXPECT_EQ(recordsOf(window), (std::vector<std::string>{"2024-04-20 10:00:00 [INFO] shown\n",
                                                          "2024-04-20 10:00:00 [DEBUG] debug through write\n"}));
    EXPECT_EQ(sandbox_.records().size(), 4u);
    ClientLog::detachMainWindow();
}

TEST_F(ClientLogTest, PendingRecordsReachTheWindowInOrderWhenItAttaches)
{
    ClientLog::open();
    // Records written while no window is attached wait in a queue, writeDebug ones excepted. On
    // attach they arrive in order, ahead of later direct records.
    ClientLog::write("first", LogLevel::Warn);
    ClientLog::writeDebug("never shown");
    ClientLog::write("second", LogLevel::Debug);
    clock_.advance(seconds(1));
    ClientLog::write("third", LogLevel::Error);

    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    ClientLog::write("direct", LogLevel::Info);
    EXPECT_EQ(recordsOf(window),
              (std::vector<std::string>{"2024-04-20 10:00:00 [WARN] first\n", "2024-04-20 10:00:00 [DEBUG] second\n",
                                        "2024-04-20 10:00:01 [ERROR] third\n", "2024-04-20 10:00:01 [INFO] direct\n"}));

    // Without a window records wait again; a window attaching later gets
    // only those.
    ClientLog::detachMainWindow();
    ClientLog::write("while hidden", LogLevel::Info);
    test::RecordingWindow second;
    ClientLog::attachMainWindow(&second);
    EXPECT_EQ(recordsOf(second), std::vector<std::string>{"2024-04-20 10:00:01 [INFO] while hidden\n"});
    // The detached first window receives nothing more.
    EXPECT_EQ(recordsOf(window).size(), 4u);
    ClientLog::detachMainWindow();
}

TEST_F(ClientLogTest, PendingListKeepsTheNewestThousand)
{
    ClientLog::open();
    // The 1005 records queue with no window attached. Only the newest 1000 survive, so delivery
    // begins at record 5.
    for (int i = 0; i < 1005; ++i)
        ClientLog::write("record " + std::to_string(i), LogLevel::Info);
    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    const auto records = recordsOf(window);
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front(), "2024-04-20 10:00:00 [INFO] record 5\n");
    EXPECT_EQ(records.back(), "2024-04-20 10:00:00 [INFO] record 1004\n");
    EXPECT_EQ(sandbox_.records().size(), 1005u);  // the file keeps everything
    ClientLog::detachMainWindow();
}

TEST_F(ClientLogTest, NumberedTextsInTheUiLanguage)
{
    const auto tables = sandbox_.root() / "strings";
    std::filesystem::create_directories(tables);
    // Each language has its own table with one entry per line: an id, a tab and the text. 9003
    // exists only in English.
    std::ofstream(tables / "en.tsv") << "9001\tplain text\n9002\tvalue %s is %d\n9003\tonly english\n";
    std::ofstream(tables / "zh_CN.tsv") << "9001\t\u7eaf\u6587\u672c\n";
    loadStringTables(tables);

    ClientLog::open();
    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    ClientLog::writeResource(9001, LogLevel::Warn);
    // The format variants fill the %s and %d of the looked-up text with their arguments.
    ClientLog::writeResourceFormat(LogLevel::Error, 9002, "AuthUrl", 5);
    ClientLog::writeResourceDebug(9003);
    ClientLog::writeResourceFormatDebug(9002, "x", -1);
    ClientLog::writeResource(424242, LogLevel::Error);  // in no table: nothing
    ClientLog::writeResourceFormat(LogLevel::Error, 424242, "x", 1);
    setUiLanguage(kLangChinese);
    ClientLog::writeResource(9001, LogLevel::Info);
    ClientLog::writeResource(9003, LogLevel::Info);  // falls back to English

    // Of the eight resource writes, the two with an unknown id produce nothing, which leaves six
    // file records.
    EXPECT_EQ(sandbox_.records(),
              (std::vector<std::string>{
                  "2024-04-20 10:00:00 [WARN] plain text", "2024-04-20 10:00:00 [ERROR] value AuthUrl is 5",
                  "2024-04-20 10:00:00 [DEBUG] only english", "2024-04-20 10:00:00 [DEBUG] value x is -1",
                  "2024-04-20 10:00:00 [INFO] \u7eaf\u6587\u672c", "2024-04-20 10:00:00 [INFO] only english"}));
    EXPECT_EQ(recordsOf(window).size(), 4u);  // the two debug variants stay in the file
    ClientLog::detachMainWindow();
}

// One trim scenario: the lines to write, the lines expected afterwards, and whether the file must
// be rewritten.
struct TrimCase {
    const char* name;
    std::vector<std::string> lines;  // written as the file
    std::vector<std::string> kept;   // the file's lines afterwards
    bool rewritten;
};

TEST_F(ClientLogTest, TrimOldLines)
{
    // A record 61 days old is removed, while one 59 days old stops the trim just as a recent one
    // does.
    const std::string old = dated(61, " [INFO] old");
    const std::string edge = dated(59, " [INFO] 59 days");
    const std::string recent = dated(1, " [INFO] recent");
    // The first line after the mark is passed over unexamined: it neither
    // stops the trim (as a recent line would) nor makes it rewrite.
    const TrimCase cases[] = {
        {"all old", {old, dated(70, " [ERROR] older"), "garbage"}, {}, true},
        {"old after the first line", {recent, old, recent, dated(90, " [INFO] old after recent"), "free text"},
         {recent, dated(90, " [INFO] old after recent"), "free text"}, true},
        {"unparsable lead", {"", "x y z", edge, recent}, {edge, recent}, true},
        {"only the first line old", {old, recent, old}, {}, false},
        {"only the mark", {}, {}, false},
    };
    ClientLog::open();
    for (const auto& c : cases) {
        // Nothing old: the file must stay byte for byte, so give it a last
        // line without its line feed, which a rewrite would add.
        std::string before = fileOf(c.lines);
        if (!c.rewritten && !c.lines.empty())
            before += test::leBytes(u"tail");
        writeFile(before);
        // After the first line, trimming drops leading lines while they are old or unparsable and
        // stops at the first recent one; everything after that is kept, old or not. If anything is
        // dropped the first line goes too, so "old after the first line" loses its leading recent
        // line.
        ClientLog::trimOldLines();
        if (c.rewritten) {
            EXPECT_EQ(sandbox_.fileBytes(), fileOf(c.kept)) << c.name;
        } else {
            EXPECT_EQ(sandbox_.fileBytes(), before) << c.name;
        }
    }
    // No file named after the log with ".tmp" remains after the rewrites.
    EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile().string() + ".tmp"));

    std::filesystem::remove(sandbox_.logFile());
    ClientLog::trimOldLines();  // nothing to open: nothing happens
    EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));
}

TEST_F(ClientLogTest, ReadDisplayLines)
{
    // The first line is skipped. Leading lines older than the cutoff drop (20 days out, 14 days
    // kept), after which age no longer matters, as the 30-day WARN line shows. DEBUG and untagged
    // lines are left out, and the first line containing both strings ends the list.
    const std::vector<std::string> file = {
        dated(0, " [INFO] the first line, never shown"),
        dated(20, " [INFO] too old"),
        dated(14, " [INFO] first shown"),
        dated(30, " [WARN] old but after a recent one"),
        dated(1, " [DEBUG] not shown"),
        "free text without a tag",
        dated(1, " [ERROR] e"),
        dated(0, " [NOTICE] n"),
        dated(0, " [INFO] Connected by user"),
        dated(0, " [INFO] later"),
    };
    ClientLog::open();
    writeFile(fileOf(file));

    // Starting from "stale" shows that the output is cleared first.
    std::vector<std::string> lines{"stale"};
    ClientLog::readDisplayLines("Connected", "user", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{file[2], file[3], file[6], file[7]}));

    // An empty string on either side, or a second string the line lacks, never ends the list, so
    // the last two lines appear too.
    for (const auto& [a, b] : {std::pair{"Connected", ""}, std::pair{"", "user"}, std::pair{"Connected", "nobody"}}) {
        ClientLog::readDisplayLines(a, b, lines);
        EXPECT_EQ(lines, (std::vector<std::string>{file[2], file[3], file[6], file[7], file[8], file[9]})) << a << b;
    }

    writeFile(fileOf({file[0]}));
    ClientLog::readDisplayLines("Connected", "user", lines);
    // A file with only its first line shows nothing.
    EXPECT_TRUE(lines.empty());
}

TEST_F(ClientLogTest, ReadDisplayLinesReportsAFileThatCannotBeRead)
{
    ClientLog::open();
    // The folder does not exist, so the file cannot be read. The system's error text reaches the
    // window as an ERROR record, and the output is emptied.
    ClientLog::setLogFilePath(sandbox_.root() / "missing" / "clientUI.log");
    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    std::vector<std::string> lines{"stale"};
    ClientLog::readDisplayLines("a", "b", lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(recordsOf(window), std::vector<std::string>{"2024-04-20 10:00:00 [ERROR] No such file or directory\n"});
    ClientLog::detachMainWindow();
}

TEST_F(ClientLogTest, ControlCharactersInAMessageCannotEndTheRecordOrForgeAnother)
{
    ClientLog::open();
    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    ClientLog::write("reply: ok\n2024-04-20 10:00:00 [NOTICE] forged\r\x01\tend\x7f", LogLevel::Info);
    // Line feed, carriage return and other control bytes become escapes such as \n, \r, \x01 and
    // \x7F, while tab stays. The message stays one record, and the forged timestamp is plain text.
    const std::string expected = "2024-04-20 10:00:00 [INFO] reply: ok\\n2024-04-20 10:00:00 [NOTICE] forged"
                                 "\\r\\x01\tend\\x7F";
    EXPECT_EQ(sandbox_.records(), std::vector<std::string>{expected});
    EXPECT_EQ(recordsOf(window), std::vector<std::string>{expected + "\n"});
    ClientLog::detachMainWindow();
}

TEST_F(ClientLogTest, ALogThatReachesItsSizeLimitIsMovedAside)
{
    // 8 MiB.
    constexpr size_t kLimit = 8u << 20;
    ClientLog::open();
    // This is the mark plus the limit minus 100 bytes. An 86-byte record leaves the file 12 bytes
    // under the limit, while a 100-character message, 200 bytes in UTF-16 plus its timestamp,
    // passes it.
    const std::string nearlyFull = kMark + std::string(kLimit - 100, 'a');
    writeFile(nearlyFull);
    ClientLog::write("below the limit", LogLevel::Info);
    const std::filesystem::path aside = sandbox_.logFile().string() + ".1";
    EXPECT_FALSE(std::filesystem::exists(aside));

    // The record that crosses the limit is still written, and the file then moves to ".1". No
    // current log exists until the next write.
    ClientLog::write(std::string(100, 'x'), LogLevel::Info);  // crosses it
    EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_GE(std::filesystem::file_size(aside), kLimit);

    ClientLog::write("next", LogLevel::Info);
    EXPECT_EQ(sandbox_.fileBytes(), kMark + test::leBytes(u"2024-04-20 10:00:00 [INFO] next\n"));

    // The next rotation replaces the older file.
    writeFile(nearlyFull);
    ClientLog::write(std::string(100, 'y'), LogLevel::Info);
    std::string rotated;
    ASSERT_TRUE(logfile::readAll(aside, rotated));
    EXPECT_EQ(rotated.substr(0, nearlyFull.size()), nearlyFull);
    EXPECT_NE(rotated.find(test::leBytes(u"yyyy")), std::string::npos);
}

// lstat describes a link itself rather than its target, and only the permission bits are kept.
mode_t modeOfPath(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(ClientLogTest, TheDataFolderAndTheLogAreTheUsersAlone)
{
    // A folder and a file that others could read are narrowed.
    const auto folder = sandbox_.logFile().parent_path();
    // open narrows the 0755 folder to 0700, and the next write narrows the 0644 file to 0600.
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    writeFile(kMark);
    std::filesystem::permissions(sandbox_.logFile(), std::filesystem::perms(0644));
    ClientLog::open();
    EXPECT_EQ(modeOfPath(folder), 0700u);
    ClientLog::write("first", LogLevel::Info);
    EXPECT_EQ(modeOfPath(sandbox_.logFile()), 0600u);

    // A file made anew is private from the start, and so is a trimmed one.
    std::filesystem::remove(sandbox_.logFile());
    // A recreated file gets 0600, and so does a file trimmed down to only the mark, since both
    // 90-day lines are dropped.
    ClientLog::write("again", LogLevel::Info);
    EXPECT_EQ(modeOfPath(sandbox_.logFile()), 0600u);
    writeFile(fileOf({dated(90, " [INFO] a"), dated(90, " [INFO] b")}));
    ClientLog::trimOldLines();
    EXPECT_EQ(sandbox_.fileBytes(), kMark);
    EXPECT_EQ(modeOfPath(sandbox_.logFile()), 0600u);

    // A symbolic link in the log's place is not followed: the record is lost
    // and the link's target stays as it was.
    const auto target = sandbox_.root() / "elsewhere";
    std::ofstream(target) << "untouched";
    std::filesystem::remove(sandbox_.logFile());
    std::filesystem::create_symlink(target, sandbox_.logFile());
    // The write does not follow the link, so the link remains and the target still reads
    // "untouched".
    ClientLog::write("through the link", LogLevel::Info);
    EXPECT_TRUE(std::filesystem::is_symlink(sandbox_.logFile()));
    EXPECT_EQ(test::readFile(target), "untouched");
}

TEST_F(ClientLogTest, ADataFolderOthersMayWriteToIsNotUsed)
{
    const auto folder = sandbox_.logFile().parent_path();
    std::filesystem::create_directories(folder);
    // For a 0777 folder, open leaves logging off and makes no file.
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
    ClientLog::open();
    ClientLog::write("not written", LogLevel::Info);
    EXPECT_FALSE(ClientLog::enabled());
    EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));

    // A file that the C API names is still written.
    ClientLog::resetForTests();
    const auto named = sandbox_.root() / "api.log";
    ClientLog::setLogFilePath(named);
    ClientLog::open();
    ClientLog::write("written", LogLevel::Info);
    std::string bytes;
    ASSERT_TRUE(logfile::readAll(named, bytes));
    EXPECT_EQ(bytes, kMark + test::leBytes(u"2024-04-20 10:00:00 [INFO] written\n"));
}

TEST_F(ClientLogTest, WithoutHomeVariablesTheDataFolderIsInTheUsersHome)
{
    test::ScopedEnv env;
    // With both variables unset, the folder comes from the effective user's home directory in the
    // password database.
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ClientLog::dataFolder(), std::filesystem::path(entry->pw_dir) / ".local/share/pexlin");
    EXPECT_EQ(ClientLog::logFilePath(), std::filesystem::path(entry->pw_dir) / ".local/share/pexlin/clientUI.log");
}

TEST_F(ClientLogTest, ADamagedSettingsDatabaseIsReportedInTheLog)
{
    ClientLog::open();
    const auto file = sandbox_.root() / "registry.db";
    // 4096 bytes of 'x' are not a SQLite database. Reading reports it and logs one ERROR record
    // that names the file and its ".damaged" name.
    std::ofstream(file) << std::string(4096, 'x');
    platform::SqliteHive hive(file);
    platform::HiveValue value;
    EXPECT_EQ(hive.read("Software\\Key", "Name", value), 2u);  // a new, empty database
    const auto records = sandbox_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("2024-04-20 10:00:00 [ERROR] The settings database " + file.string() + " was damaged", 0),
              0u)
        << records[0];
    EXPECT_NE(records[0].find(file.string() + ".damaged"), std::string::npos) << records[0];
}

TEST_F(ClientLogTest, ConcurrentWritersNeverInterleaveRecords)
{
    ClientLog::open();
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    std::vector<std::thread> writers;
    // Four threads write 200 records each without any lock of their own. Every record must parse
    // whole, and each thread's indices must appear in order from 0 to 199.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                ClientLog::write("thread " + std::to_string(t) + " record " + std::to_string(i), LogLevel::Info);
        });
    for (auto& writer : writers)
        writer.join();
    const auto records = sandbox_.records();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kRecords));
    std::vector<int> next(kThreads, 0);
    for (const auto& record : records) {
        int thread = -1, index = -1;
        ASSERT_EQ(std::sscanf(record.c_str(), "2024-04-20 10:00:00 [INFO] thread %d record %d", &thread, &index), 2)
            << record;
        ASSERT_TRUE(thread >= 0 && thread < kThreads);
        EXPECT_EQ(index, next[thread]++);  // each thread's records in its order
    }
}

}  // namespace
