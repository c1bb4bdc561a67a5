// The log timeline: where records go, how they are kinded and wrapped,
// "View All" against the real log file, and the clean-up when the log page
// is opened again.
#include "ui/status/timeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/client_log.h"
#include "platform/message_target.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_folder.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Rows break at '|', so a test decides how a message wraps.
std::vector<std::string> barWrap(std::string_view message)
{
    std::vector<std::string> rows;
    size_t start = 0;
    // Splits at every '|' and keeps spaces, so "cannot reach| the server" gives "cannot reach" and
    // " the server"; a message without a bar stays one row.
    for (size_t bar; (bar = message.find('|', start)) != std::string_view::npos; start = bar + 1)
        rows.emplace_back(message.substr(start, bar - start));
    rows.emplace_back(message.substr(start));
    return rows;
}

platform::WallTime localNoon(int year, int month, int day)
{
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = 12;
    // tm_isdst = -1 lets mktime settle daylight saving itself, and noon stays on the asked day
    // whatever hour that shifts.
    when.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&when));
}

using Rows = std::vector<TimelineRow>;

TEST(TimelineTest, RecordsGoBelowTheirDateNewestFirst)
{
    VectorTimelineRows rows;
    Timeline timeline(rows);
    ASSERT_TRUE(timeline.insert("2024-06-19 08:00:00 [INFO] first\n", barWrap));
    ASSERT_TRUE(timeline.insert("2024-06-19 09:00:00 [WARN] second", barWrap));
    // Each date gets three kind-9 rows (spacer, date, spacer); under them each record is its
    // message rows and a kind-8 time row, its trailing newline gone, and the later record sits
    // above the earlier one.
    EXPECT_EQ(rows.rows(), (Rows{{"", 9},
                                 {"2024-06-19", 9},
                                 {"", 9},
                                 {"second", 3},
                                 {"09:00:00", 8},
                                 {"first", 0},
                                 {"08:00:00", 8}}));

    // A new date gets its own header rows at the top of the list.
    ASSERT_TRUE(timeline.insert("2024-06-20 07:00:00 [NOTICE] third", barWrap));
    // 7 rows plus 5 for the new date's headers, message and time make 12; the old date row moves
    // to row 6.
    ASSERT_EQ(rows.count(), 12u);
    EXPECT_EQ(Rows(rows.rows().begin(), rows.rows().begin() + 5),
              (Rows{{"", 9}, {"2024-06-20", 9}, {"", 9}, {"third", 1}, {"07:00:00", 8}}));
    EXPECT_EQ(rows.text(6), "2024-06-19");
}

TEST(TimelineTest, WrappedErrorRowsAndTheTimeRow)
{
    VectorTimelineRows rows;
    Timeline timeline(rows);
    timeline.insert("2024-06-19 08:00:00 [INFO] older", barWrap);
    ASSERT_TRUE(timeline.insert("2024-06-19 10:11:12 [ERROR] cannot reach| the server", barWrap));
    // The continued row carries kind 2 + 4 = 6, and its leading space is kept.
    EXPECT_EQ(Rows(rows.rows().begin() + 3, rows.rows().begin() + 6),
              (Rows{{"cannot reach", 2}, {" the server", 6}, {"10:11:12", 8}}));
}

TEST(TimelineTest, RowKindsByTag)
{
    struct Case {
        const char* tag;
        int kind;
    };
    for (const Case& c : {Case{"[INFO]", 0}, Case{"[NOTICE]", 1}, Case{"[ERROR]", 2}, Case{"[WARN]", 3},
                          Case{"[DEBUG]", 0}, Case{"[UNKNOWN]", 0}}) {
        EXPECT_EQ(rowKindOfTag(c.tag), c.kind) << c.tag;
        VectorTimelineRows rows;
        Timeline(rows).insert(std::string("2024-06-19 08:00:00 ") + c.tag + " a|b", barWrap);
        // Six rows: three header rows, "a", "b" and the time row; the continued row's kind is the
        // first row's plus 4.
        ASSERT_EQ(rows.count(), 6u);
        EXPECT_EQ(rows.kind(3), c.kind) << c.tag;
        EXPECT_EQ(rows.kind(4), c.kind + 4) << c.tag;
    }
}

TEST(TimelineTest, IncompleteRecordsAreNotShown)
{
    VectorTimelineRows rows;
    Timeline timeline(rows);
    // Each of these lacks a date, a time, a tag or a non-empty message, and whitespace alone
    // counts as empty, so none is inserted.
    for (const char* record : {"2024-06-19 08:00:00 [INFO] ", "2024-06-19 08:00:00 [INFO]", "2024-06-19 08:00:00",
                               "2024-06-19", "", "   \n"}) {
        EXPECT_FALSE(timeline.insert(record, barWrap)) << '"' << record << '"';
    }
    EXPECT_EQ(rows.count(), 0u);
}

TEST(TimelineTest, MessageBeginningWithADateIsNoHeader)
{
    VectorTimelineRows rows;
    Timeline timeline(rows);
    // This message starts with a date, yet no 2024-06-19 header comes of it, so the next record
    // still gets its own header at the top.
    timeline.insert("2024-06-18 08:00:00 [INFO] 2024-06-19 is the day", barWrap);
    timeline.insert("2024-06-19 08:00:00 [INFO] today", barWrap);
    // The second record has a header of its own at the top.
    EXPECT_EQ(rows.text(1), "2024-06-19");
    EXPECT_EQ(rows.text(3), "today");
}

TEST(TimelineTest, OpeningThePageDropsDatesOlderThanFifteenDays)
{
    VectorTimelineRows rows;
    Timeline timeline(rows);
    timeline.insert("2024-06-01 08:00:00 [INFO] old", barWrap);
    timeline.insert("2024-06-06 08:00:00 [INFO] kept", barWrap);
    timeline.insert("2024-06-19 08:00:00 [INFO] recent", barWrap);
    // The 6th is 14 days back and stays; of the 15 rows, the 1st's four from its date row down are
    // removed, leaving 11.
    timeline.openPage(localNoon(2024, 6, 20));
    // The 1st is 19 days back: its header and everything below it go; the
    // spacer above it stays.
    ASSERT_EQ(rows.count(), 11u);
    EXPECT_EQ(rows.text(6), "2024-06-06");
    EXPECT_EQ(rows.text(8), "kept");
    EXPECT_EQ(rows.rows().back(), (TimelineRow{"", 9}));
}

TEST(TimelineTest, ViewAllAppendsOlderLinesWithHeadersOfTheirOwn)
{
    VectorTimelineRows rows;
    Timeline timeline(rows);
    timeline.insert("2024-06-19 10:00:00 [INFO] shown", barWrap);
    std::string stopA, stopB;
    // The reader is handed the time and text of the bottom record, the oldest shown, as its stop
    // mark.
    const size_t appended = timeline.viewAll(barWrap, [&](std::string_view a, std::string_view b,
                                                          std::vector<std::string>& lines) {
        stopA = a;
        stopB = b;
        lines = {"2024-06-18 09:00:00 [ERROR] older|two rows", "2024-06-19 08:00:00 [INFO] earlier today",
                 "2024-06-19 08:30:00 [DEBUG]", "2024-06-19 09:00:00 [WARN] just before"};
    });
    // Three of the four lines are appended: the [DEBUG] line has no message and is skipped.
    EXPECT_EQ(appended, 3u);
    EXPECT_EQ(stopA, "10:00:00");
    EXPECT_EQ(stopB, "shown");
    EXPECT_TRUE(timeline.viewAllMarked());
    // Appended records follow the file's order, oldest first, below the five rows already shown,
    // and each new date opens with three header rows.
    EXPECT_EQ(Rows(rows.rows().begin() + 5, rows.rows().end()),
              (Rows{{"", 9},
                    {"2024-06-18", 9},
                    {"", 9},
                    {"older", 2},
                    {"two rows", 6},
                    {"09:00:00", 8},
                    {"", 9},
                    {"2024-06-19", 9},  // a header of its own, though the date has one at the top
                    {"", 9},
                    {"earlier today", 0},
                    {"08:00:00", 8},
                    {"just before", 3},
                    {"09:00:00", 8}}));
}

// Records the log mirrors to the main window.
class TimelineLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is reset before XDG_DATA_HOME points at the temporary folder, so open creates
        // its file there.
        ClientLog::resetForTests();
        ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
        ClientLog::open();
        ClientLog::writeDebug("the first line, which the reader passes over");
    }
    void TearDown() override
    {
        // Detached before the reset, and the variable removed afterwards, so no later test writes
        // into this folder.
        ClientLog::detachMainWindow();
        ClientLog::resetForTests();
        ::unsetenv("XDG_DATA_HOME");
    }
    test::TempFolder folder_;
};

TEST_F(TimelineLogTest, ViewAllThenReopeningThePageEndsWhereTheListEnded)
{
    for (const char* message : {"before one", "before two", "before three"})
        ClientLog::write(message, LogLevel::Info);
    test::RecordingWindow window;
    ClientLog::attachMainWindow(&window);
    window.clear();  // the records from before the window: not in its list
    ClientLog::write("shown one", LogLevel::Warn);
    ClientLog::write("shown two", LogLevel::Error);
    const auto records = window.texts(kMsgLogRecord);
    ASSERT_EQ(records.size(), 2u);

    VectorTimelineRows rows;
    Timeline timeline(rows);
    for (const std::string& record : records)
        ASSERT_TRUE(timeline.insert(record, barWrap));
    const Rows shown = rows.rows();
    ASSERT_EQ(shown[3].text, "shown two");

    // With "shown one" at the bottom as the stop, only the three earlier lines come from the file;
    // the list's last row is then the time row under "before three".
    EXPECT_EQ(timeline.viewAll(barWrap, &ClientLog::readDisplayLines), 3u);
    EXPECT_EQ(rows.rows()[rows.count() - 2].text, "before three");

    // The records are from today, so none is old enough to be dropped; only the View All rows go,
    // giving back the list as it was.
    timeline.openPage(std::chrono::system_clock::now());
    EXPECT_FALSE(timeline.viewAllMarked());
    EXPECT_EQ(rows.rows(), shown);
}

TEST_F(TimelineLogTest, ViewAllOnAnEmptyListIsUndoneByReopening)
{
    ClientLog::write("only in the file", LogLevel::Info);
    VectorTimelineRows rows;
    Timeline timeline(rows);
    // With nothing shown there is no stop mark, and the file yields its one record.
    EXPECT_EQ(timeline.viewAll(barWrap, &ClientLog::readDisplayLines), 1u);
    timeline.openPage(std::chrono::system_clock::now());
    EXPECT_EQ(rows.count(), 0u);
    // A second "View All" shows the line once, not twice.
    timeline.viewAll(barWrap, &ClientLog::readDisplayLines);
    // Three header rows, the message and its time row make 5.
    EXPECT_EQ(rows.count(), 5u);
}

}  // namespace
