/*
 * Checks the log record helpers: the level tags and line layout of a record, the test of whether a
 * line's leading date lies within a number of days of now, the split of a line into its four
 * fields, and the UTF-16LE file bytes with their reading back into lines. Each test runs with a
 * LogSandbox, so local time is UTC and kNow is the same instant on any machine.
 */
#include "core/log_record.h"

#include <gtest/gtest.h>

#include "tests/core/log_sandbox.h"

using namespace std::chrono;
using namespace vt;

namespace {

// 2024-04-20 10:00:00, local time = UTC inside the sandbox.
const platform::WallTime kNow = sys_days{year{2024} / 4 / 20} + hours(10);

class LogRecord : public ::testing::Test {
protected:
    test::LogSandbox sandbox_;  // sets TZ=UTC
};

TEST_F(LogRecord, TagsAndLineFormat)
{
    // Values outside the five named levels, such as 5 or -1 cast to LogLevel, get the [UNKNOWN]
    // tag.
    const std::pair<LogLevel, const char*> cases[] = {
        {LogLevel::Debug, "[DEBUG]"}, {LogLevel::Info, "[INFO]"},     {LogLevel::Warn, "[WARN]"},
        {LogLevel::Error, "[ERROR]"}, {LogLevel::Notice, "[NOTICE]"}, {static_cast<LogLevel>(5), "[UNKNOWN]"},
        {static_cast<LogLevel>(-1), "[UNKNOWN]"},
    };
    for (const auto& [level, expected] : cases)
        EXPECT_STREQ(logrec::tag(level), expected);

    // The 770 milliseconds do not appear, since seconds are the finest field, and the message's
    // double space is kept as given.
    const auto when = sys_days{year{2024} / 4 / 1} + hours(8) + minutes(5) + seconds(9) + milliseconds(770);
    EXPECT_EQ(logrec::formatRecord(when, LogLevel::Warn, "link  lost: 3"), "2024-04-01 08:05:09 [WARN] link  lost: 3\n");
}

struct RecentCase {
    const char* line;
    int days;
    bool recent;
};

TEST_F(LogRecord, DateTest)
{
    // Age is counted from the start of the line's date. With kNow at 10:00 on 2024-04-20, the date
    // 2024-04-06 starts 14 days 10 hours earlier and is recent within 15 days, while 2024-04-05
    // starts 15 days 10 hours earlier and is not. In leap-year 2024, 2024-02-21 is 59 days 10
    // hours back and 2024-02-20 is 60 days 10 hours back. Future dates are not recent. The date is
    // the text before the first space, so a trailing x or a leading + fails it. Malformed dates
    // fail even with a window of 100000 days.
    const RecentCase cases[] = {
        {"2024-04-20 00:00:00 [INFO] today", 15, true},
        {"2024-04-20", 15, true},                       // no space: the whole line is the date
        {"2024-04-21 00:00:00 [INFO] tomorrow", 15, false},
        {"2024-04-06 23:59:59 [INFO] 14 days", 15, true},
        {"2024-04-05 23:59:59 [INFO] midnight 15 d 10 h ago", 15, false},
        {"2024-02-21 01:00:00 [INFO]", 60, true},       // 2024 is a leap year
        {"2024-02-20 23:00:00 [INFO]", 60, false},
        {"2024-4-9 x", 15, true},                        // plain decimal fields
        {"2020-05-01 00:00:00 [INFO] year 2020", 100000, false},
        {"2024-13-01 x", 100000, false},
        {"2024-00-10 x", 100000, false},
        {"2024-04-00 x", 100000, false},
        {"2024-04-32 x", 100000, false},
        {"2024-04 x", 100000, false},
        {"2024-04-20x [INFO]", 15, false},
        {"+2024-04-20 x", 15, false},
        {"2024--04-20", 15, false},
        {"", 15, false},
        {"[INFO] no date", 15, false},
        {"99999999999-01-01", 15, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logrec::isRecent(c.line, kNow, c.days), c.recent) << c.line << " d=" << c.days;
}

struct SplitCase {
    const char* line;
    const char* date;
    const char* time;
    const char* level;
    const char* message;
};

TEST_F(LogRecord, SplitLine)
{
    // Leading spaces are skipped and fields split on runs of spaces. The message is everything
    // after the single space that follows the level, so a second space and a line feed stay in it.
    // A field with no text left is set to empty and does not keep its old "x".
    const SplitCase cases[] = {
        {"2024-04-01 08:05:09 [INFO] Connected to gw 1", "2024-04-01", "08:05:09", "[INFO]", "Connected to gw 1"},
        {"2024-04-01   08:05:09 [WARN]  two spaces", "2024-04-01", "08:05:09", "[WARN]", " two spaces"},
        {"  lead time tag msg", "lead", "time", "tag", "msg"},
        {"a b c", "a", "b", "c", ""},
        {"a b c ", "a", "b", "c", ""},
        {"a b", "a", "b", "", ""},
        {"a", "a", "", "", ""},
        {"", "", "", "", ""},
        {"    ", "", "", "", ""},
        {"d t [ERROR] line\n", "d", "t", "[ERROR]", "line\n"},
    };
    for (const auto& c : cases) {
        std::string date = "x", time = "x", level = "x", message = "x";
        ClientLog::splitLine(c.line, date, time, level, message);
        EXPECT_EQ(date, c.date) << '"' << c.line << '"';
        EXPECT_EQ(time, c.time) << '"' << c.line << '"';
        EXPECT_EQ(level, c.level) << '"' << c.line << '"';
        EXPECT_EQ(message, c.message) << '"' << c.line << '"';
    }
}

TEST_F(LogRecord, FileBytesAndLinesRoundTrip)
{
    // File bytes are UTF-16LE code units, two for a character beyond 16 bits, compared with
    // test::leBytes, which builds them separately.
    EXPECT_EQ(logrec::toFileBytes("A\u00e9\u4e2d\n"), test::leBytes(u"A\u00e9\u4e2d\n"));
    EXPECT_EQ(logrec::toFileBytes("\U0001F600"), test::leBytes(u"\U0001F600"));  // surrogate pair

    const std::string mark(logrec::kByteOrderMark, logrec::kByteOrderMarkSize);
    using Lines = std::vector<std::string>;
    // fileLines skips a leading byte order mark if present and splits at line feeds. It drops the
    // empty text after a final line feed but keeps an empty line inside, and it ignores a trailing
    // odd byte.
    EXPECT_EQ(logrec::fileLines(mark), Lines{});
    EXPECT_EQ(logrec::fileLines(""), Lines{});
    EXPECT_EQ(logrec::fileLines(mark + test::leBytes(u"one \u4e2d\ntwo\n")), (Lines{"one \u4e2d", "two"}));
    EXPECT_EQ(logrec::fileLines(mark + test::leBytes(u"one\n\nlast")), (Lines{"one", "", "last"}));
    EXPECT_EQ(logrec::fileLines(test::leBytes(u"no mark\n")), Lines{"no mark"});
    EXPECT_EQ(logrec::fileLines(mark + test::leBytes(u"odd") + "x"), Lines{"odd"});  // half a code unit
}

}  // namespace
