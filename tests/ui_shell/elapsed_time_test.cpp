// The elapsed connection time: its text in both languages and the tick rule.
#include "ui/status/elapsed_time.h"

#include <gtest/gtest.h>

using namespace vt::ui;

namespace {

// One table row: a count of seconds and the text expected in each language.
struct ElapsedCase {
    int64_t seconds;
    const char* english;
    const char* chinese;
};

class ElapsedTextTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTextTest, Text)
{
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(elapsedText(c.seconds, false), c.english);
    EXPECT_EQ(elapsedText(c.seconds, true), c.chinese);
}

// The rows sit on the edges of a day. 86399 is the last count without a day part and 86400 the
// first with one; 172800 is the first plural in English. 1000 days plus 3723 seconds shows 3723
// split as 01:02:03, and -5 shows as zero.
INSTANTIATE_TEST_SUITE_P(
    Days, ElapsedTextTest,
    ::testing::Values(ElapsedCase{0, "00:00:00", "00:00:00"}, ElapsedCase{61, "00:01:01", "00:01:01"},
                      ElapsedCase{86399, "23:59:59", "23:59:59"},
                      ElapsedCase{86400, "1 Day 00:00:00", "1\xE5\xA4\xA9 00:00:00"},
                      ElapsedCase{172799, "1 Day 23:59:59", "1\xE5\xA4\xA9 23:59:59"},
                      ElapsedCase{172800, "2 Days 00:00:00", "2\xE5\xA4\xA9 00:00:00"},
                      ElapsedCase{1000 * 86400 + 3723, "1000 Days 01:02:03", "1000\xE5\xA4\xA9 01:02:03"},
                      ElapsedCase{-5, "00:00:00", "00:00:00"}));

TEST(ElapsedClockTest, FirstTickIsMarkedOncePerStart)
{
    ElapsedClock clock;
    clock.start(1000);
    const auto first = clock.tick(1001, false);
    EXPECT_TRUE(first.firstTick);
    EXPECT_EQ(first.text, "00:00:01");
    EXPECT_FALSE(clock.tick(1002, false).firstTick);
    clock.start(5000);
    EXPECT_TRUE(clock.tick(5000, false).firstTick);
}

// Traced: after a start at 10000, a tick at 10100 is 100 seconds, 00:01:40. A tick at 9000 comes
// before the start, so the clock restarts there, and 9005 then reads five seconds.
TEST(ElapsedClockTest, ClockSetBackRestartsFromZero)
{
    ElapsedClock clock;
    clock.start(10'000);
    EXPECT_EQ(clock.tick(10'100, false).text, "00:01:40");
    EXPECT_EQ(clock.tick(9'000, false).text, "00:00:00");
    EXPECT_EQ(clock.startSeconds(), 9'000);
    EXPECT_EQ(clock.tick(9'005, false).text, "00:00:05");
}

}  // namespace
