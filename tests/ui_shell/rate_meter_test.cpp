// Link rates: the unit rule of the rate text and the smoothing of samples.
#include "ui/status/rate_meter.h"

#include <gtest/gtest.h>

using namespace vt::ui;

namespace {

// A rate in bits per second and the value and unit texts it should produce.
struct RateCase {
    int64_t bits;
    const char* value;
    const char* unit;
};

class RateTextTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTextTest, ValueAndUnit)
{
    const RateCase& c = GetParam();
    EXPECT_EQ(rateText(c.bits), (RateText{c.value, c.unit})) << c.bits;
}

INSTANTIATE_TEST_SUITE_P(
    Units, RateTextTest,
    ::testing::Values(RateCase{0, "0.0", "Kbps"}, RateCase{999, "1.0", "Kbps"},  // nothing below Kbps
                      RateCase{1000000, "1000.0", "Kbps"},                       // a unit only above 1 in it
                      RateCase{1000001, "1.0", "Mbps"}, RateCase{2500000, "2.5", "Mbps"},
                      RateCase{1000000000, "1000.0", "Mbps"}, RateCase{5000000000, "5.0", "Gbps"},
                      RateCase{123456, "123.5", "Kbps"}));

TEST(RateMeterTest, FirstSampleShowsZeroThenSmoothsEachCounter)
{
    RateMeter meter;
    // With no earlier sample there is no rate yet.
    EXPECT_EQ(meter.sample("1000,5000", 10'000), zeroRates());
    // 8 × 80000 / 2 s = 320000 bit/s; smoothed = 320000 / 8 = 40000.
    // Second counter: 8 × 16000 / 2 = 64000; smoothed 8000.
    RateDisplay shown = meter.sample("81000,21000", 12'500);
    EXPECT_EQ(meter.firstRate(), 40000);
    EXPECT_EQ(meter.secondRate(), 8000);
    EXPECT_EQ(shown, (RateDisplay{{"40.0", "Kbps"}, {"8.0", "Kbps"}}));
    // Same instant rate again: 320000 / 8 + 40000 × 7 / 8 = 75000.
    meter.sample("161000,21000", 14'500);
    EXPECT_EQ(meter.firstRate(), 75000);
    // The second counter did not move, so its instant rate is 0.
    EXPECT_EQ(meter.secondRate(), 7000);  // no growth: instant 0, 8000 × 7 / 8
}

TEST(RateMeterTest, SamplesLessThanASecondApartResetTheSmoothing)
{
    RateMeter meter;
    meter.sample("0,0", 0);
    // One full second later, so the rate is positive.
    meter.sample("1000000,1000000", 1000);
    ASSERT_GT(meter.firstRate(), 0);
    // Only 999 ms after the previous sample: both smoothed rates drop to 0 and the display shows
    // zero.
    EXPECT_EQ(meter.sample("2000000,2000000", 1999), zeroRates());
    EXPECT_EQ(meter.firstRate(), 0);
    EXPECT_EQ(meter.secondRate(), 0);
    // The short sample was kept as the previous one.
    meter.sample("2000100,2000000", 2999);
    // One second after the short sample the first counter rose by 100: 8 × 100 / 1 s = 800,
    // smoothed from 0 to 100.
    EXPECT_EQ(meter.firstRate(), 800 / 8);
}

TEST(RateMeterTest, CounterThatWentDownGivesNoRate)
{
    RateMeter meter;
    meter.sample("5000,5000", 0);
    // The first counter fell by 4000, giving 0. The second rose by 4000 in 1 s, which is 32000
    // bit/s, smoothed to 4000.
    meter.sample("1000,9000", 1000);
    EXPECT_EQ(meter.firstRate(), 0);
    EXPECT_EQ(meter.secondRate(), 8 * 4000 / 8);
}

TEST(RateMeterTest, ClockSetBackGivesNoRate)
{
    RateMeter meter;
    meter.sample("0,0", 50'000);
    // The time goes back from 50000 to 40000, so neither counter gets a rate.
    meter.sample("100000,100000", 40'000);
    EXPECT_EQ(meter.firstRate(), 0);
    EXPECT_EQ(meter.secondRate(), 0);
}

TEST(RateMeterTest, ResetForgetsThePreviousSample)
{
    RateMeter meter;
    meter.sample("0,0", 0);
    EXPECT_EQ(meter.reset(), zeroRates());
    // No previous sample any more: the next one shows zero again.
    EXPECT_EQ(meter.sample("100000,100000", 5000), zeroRates());
}

TEST(RateMeterTest, CounterTexts)
{
    using Pair = std::pair<int64_t, int64_t>;
    EXPECT_EQ(parseCounters("123,456"), Pair(123, 456));
    // Blanks around the numbers are accepted, and a missing second number reads as 0. "x" gives 0,
    // while "12y" gives its leading 12. A number too large for int64 is clamped to INT64_MAX.
    EXPECT_EQ(parseCounters(" 7 , 8"), Pair(7, 8));
    EXPECT_EQ(parseCounters("9"), Pair(9, 0));
    EXPECT_EQ(parseCounters("x,12y"), Pair(0, 12));
    EXPECT_EQ(parseCounters("99999999999999999999999,1").first, INT64_MAX);
}

}  // namespace
