// The pieces of veltrane-cli that decide what a user sees and which process
// `disconnect` signals: the pid file and its lock, the follower of the
// UTF-16 client log, the byte units and the rates, and server text made
// safe for the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tools/cli/log_follower.h"
#include "tools/cli/session_file.h"
#include "tools/cli/status_text.h"
#include "tools/cli/terminal_text.h"

namespace vt::test {
namespace {

using cli::LogFollower;
using cli::SessionFile;

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes, bool append)
{
    std::ofstream file(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    file << bytes;
}

// UTF-16LE bytes of a UTF-8 text (ASCII and the characters used below).
std::string utf16le(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const std::string kBom = "\xFF\xFE";

TEST(SessionFileTest, OneHolderAtATimeAndTheFileGoesWithIt)
{
    TempFolder home;
    const auto path = home.path() / "run" / "pexlin" / "veltrane-cli.pid";
    pid_t holder = -1;
    std::string error;
    {
        SessionFile first(path);
        ASSERT_TRUE(first.acquire(holder, error)) << error;
        EXPECT_EQ(readAll(path), std::to_string(::getpid()) + "\n");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(SessionFile::runningSession(path), ::getpid());

        // The lock belongs to the open file, so a second taker in the same
        // process is refused just like another process would be.
        SessionFile second(path);
        EXPECT_FALSE(second.acquire(holder, error));
        EXPECT_EQ(holder, ::getpid());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(SessionFile::runningSession(path), std::nullopt);
}

TEST(SessionFileTest, LeftoverOfAKilledProcessIsNoSessionAndIsTakenOver)
{
    TempFolder home;
    const auto path = home.path() / "veltrane-cli.pid";
    // A live pid (ours) in a file nobody holds: the pid may have been reused
    // by an unrelated process, which must never be signalled.
    writeBytes(path, std::to_string(::getpid()) + "\n", false);
    EXPECT_EQ(SessionFile::runningSession(path), std::nullopt);

    SessionFile next(path);
    pid_t holder = -1;
    std::string error;
    ASSERT_TRUE(next.acquire(holder, error)) << error;
    EXPECT_EQ(SessionFile::runningSession(path), ::getpid());
}

TEST(SessionFileTest, RefusesAFolderOthersMayWriteTo)
{
    TempFolder home;
    const auto folder = home.path() / "shared";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    SessionFile file(folder / "veltrane-cli.pid");
    pid_t holder = -1;
    std::string error;
    EXPECT_FALSE(file.acquire(holder, error));
    EXPECT_NE(error.find("not be writable by others"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "veltrane-cli.pid"));
}

TEST(LogFollowerTest, ShowsOnlyNewCompleteLinesWhateverTheCutOfTheWrites)
{
    TempFolder home;
    const auto path = home.path() / "clientUI.log";
    writeBytes(path, kBom + utf16le(u"2026-01-01 10:00:00 [INFO] old record\r\n"), false);
    LogFollower follower(path);
    EXPECT_TRUE(follower.poll().empty());

    // A record with a character outside the BMP and Chinese text, written in
    // pieces that split a code unit and the line.
    const std::string record = utf16le(u"2026-01-01 10:00:01 [ERROR] \u670D\u52A1 \xD83D\xDE00 gone\n");
    writeBytes(path, record.substr(0, 7), true);
    EXPECT_TRUE(follower.poll().empty());
    writeBytes(path, record.substr(7, record.size() - 9), true);
    EXPECT_TRUE(follower.poll().empty());
    writeBytes(path, record.substr(record.size() - 2) + utf16le(u"2026-01-01 10:00:02 [INFO] next\n"), true);
    const auto lines = follower.poll();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-01-01 10:00:01 [ERROR] \xE6\x9C\x8D\xE5\x8A\xA1 \xF0\x9F\x98\x80 gone");
    EXPECT_EQ(lines[1], "2026-01-01 10:00:02 [INFO] next");
}

TEST(LogFollowerTest, ReadsAShorterFileFromItsStart)
{
    TempFolder home;
    const auto path = home.path() / "clientUI.log";
    LogFollower follower(path); // no file yet: everything it gets is new
    writeBytes(path, kBom + utf16le(u"a long first record of the old file\nsecond\n"), false);
    EXPECT_EQ(follower.poll(), (std::vector<std::string>{"a long first record of the old file", "second"}));
    // Trimmed or replaced: the byte-order mark is not taken for text.
    writeBytes(path, kBom + utf16le(u"kept\n"), false);
    EXPECT_EQ(follower.poll(), std::vector<std::string>{"kept"});
}

TEST(LogWatchTest, WakesForTheLogFileAloneAndIsQuietOtherwise)
{
    TempFolder home;
    const auto path = home.path() / "clientUI.log";
    cli::LogWatch watch(path);
    ASSERT_GE(watch.descriptor(), 0);
    EXPECT_FALSE(watch.drain());  // nothing happened yet
    writeBytes(home.path() / "other.txt", "x", false);
    EXPECT_FALSE(watch.drain());
    writeBytes(path, kBom, false);  // created
    EXPECT_TRUE(watch.drain());
    EXPECT_FALSE(watch.drain());  // drained
    writeBytes(path, utf16le(u"record\n"), true);
    EXPECT_TRUE(watch.drain());
}

TEST(LogFilterTest, SessionEventsKeepStepsHeartbeatsActionsAndProblems)
{
    const struct {
        const char* line;
        bool shown;
    } cases[] = {
        {"2026-01-01 10:00:00 [INFO] Start connecting", true},
        {"2026-01-01 10:00:00 [INFO] Heartbeat reply: {\"actionDataList\":[{\"action\":1}]}", true},
        {"2026-01-01 10:00:00 [INFO] Reconnect", true},
        {"2026-01-01 10:00:00 [INFO] Connect", true},
        {"2026-01-01 10:00:00 [WARN] The server asked for a reconnect", true},
        {"2026-01-01 10:00:00 [ERROR] anything that failed", true},
        {"2026-01-01 10:00:00 [DEBUG] Heartbeat sent", true},
        {"2026-01-01 10:00:00 [DEBUG] Datapath service: datapath up", false},
        {"2026-01-01 10:00:00 [INFO] Get product version", false},
        {"2026-01-01 10:00:00 [INFO] Internal IP: 192.0.2.2/24", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::showLogLine(c.line, cli::LogFilter::SessionEvents), c.shown) << c.line;
        EXPECT_TRUE(cli::showLogLine(c.line, cli::LogFilter::Everything)) << c.line;
    }
    EXPECT_EQ(cli::shortLogLine("2026-01-01 10:00:00 [INFO] Start connecting"), "10:00:00 INFO  Start connecting");
    EXPECT_EQ(cli::shortLogLine("a line of another shape"), "a line of another shape");
}

TEST(StatusTextTest, UnitsAtTheirBoundaries)
{
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1024 * 1024 - 1, "1.0 MiB"}, // not "1024.0 KiB"
        {5LL * 1024 * 1024 * 1024, "5.0 GiB"},
        {-7, "0 B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::humanBytes(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(cli::humanRate(2.5 * 1024), "2.5 KiB/s");
}

TEST(StatusTextTest, RatesComeFromTheDeltaAndRestartWithTheCounters)
{
    cli::RateMeter meter;
    EXPECT_FALSE(meter.sample(1.0, 1000, 5000));
    const auto rates = meter.sample(3.0, 3000, 9000);
    ASSERT_TRUE(rates);
    EXPECT_DOUBLE_EQ(rates->sent, 1000.0);
    EXPECT_DOUBLE_EQ(rates->received, 2000.0);
    // A rebuilt tunnel counts from zero again: no negative rate.
    EXPECT_FALSE(meter.sample(4.0, 100, 200));
    EXPECT_TRUE(meter.sample(5.0, 1100, 1200));
    meter.reset();
    EXPECT_FALSE(meter.sample(6.0, 2100, 2200));
}

TEST(TerminalSafe, ServerTextCannotDriveTheTerminal)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Wrong password", "Wrong password"},
        {"\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF", "\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF"},
        // Colours, cursor moves and erasing (CSI), also by the C1 introducer.
        {"\x1B[31mred\x1B[0m \x1B[2J\x1B[1;1Hhome", "red home"},
        {"a\xC2\x9B" "2Kb", "ab"},
        // A window title (OSC) ended by BEL or by ST, a hyperlink, DCS.
        {"x\x1B]0;pwned\x07y", "xy"},
        {"x\x1B]8;;https://evil.example\x1B\\link\x1B]8;;\x1B\\y", "xlinky"},
        {"x\x1BPq#0;2;0;0;0\x1B\\y", "xy"},
        // Two-character escapes, an escape at the very end.
        {"x\x1B" "cy\x1B", "xy"},
        // Line breaks cannot forge a line of ours; other controls go.
        {"failed\r\nSigned in as admin", "failed  Signed in as admin"},
        {"bell\x07 back\x08 nul", "bell back nul"},
        {std::string("a\0b", 3), "ab"},
        {"del\x7F", "del"},
        // Bidirectional overrides and isolates cannot reorder the text.
        {"abc\xE2\x80\xAE" "fed\xE2\x81\xA6" "x", "abcfedx"},
        // Bytes that are not UTF-8 (a lone C1 byte, a cut sequence, an
        // overlong form) do not reach the terminal as they are.
        {"a\x9B" "b", "a\xEF\xBF\xBD" "b"},
        {"a\xE5\xAF", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\x9B", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(cli::terminalSafe(text), shown) << text;
}

} // namespace
} // namespace vt::test
