/*
 * Parses a sample of two cumulative counters, turns the change since the previous sample into bits
 * per second, smooths it and formats each rate with a unit. RateMeter keeps the previous sample
 * and both smoothed rates between calls to sample; reset forgets them.
 */
#include "ui/status/rate_meter.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/text.h"

namespace vt::ui {

namespace {

// Leading blanks, an optional sign, then digits up to the first other
// character; saturates instead of overflowing.
int64_t leadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // A digit that would pass the int64 maximum pins the value there; a minus sign then gives
        // its negation.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

// 8 × delta / seconds, clamped at 0 and free of overflow.
int64_t instantRate(int64_t counter, int64_t previous, int64_t seconds)
{
    // The difference and its product with 8 are taken in 128 bits, so extreme counters cannot
    // overflow. For example, 2000 after 1000 over 2 seconds is 4000.
    const __int128 bits = static_cast<__int128>(counter - static_cast<__int128>(previous)) * 8 / seconds;
    if (bits <= 0)
        return 0;
    return bits > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                      : static_cast<int64_t>(bits);
}

int64_t smooth(int64_t instant, int64_t smoothed)
{
    // From 4000 bits and a smoothed 0 this gives 500, so a steady rate is approached over many
    // samples.
    return instant / 8 + static_cast<int64_t>(static_cast<__int128>(smoothed) * 7 / 8);
}

}  // namespace

RateText rateText(int64_t bitsPerSecond)
{
    const double v = static_cast<double>(bitsPerSecond) / 1000.0;
    // 1500000 bits gives v = 1500, which is above 1 in thousands, so "1.5" Mbps. Exactly 1000 bits
    // stays "1.0" Kbps.
    if (v / 1000000.0 > 1.0)
        return {format("%.1f", v / 1000000.0), "Gbps"};
    if (v / 1000.0 > 1.0)
        return {format("%.1f", v / 1000.0), "Mbps"};
    return {format("%.1f", v), "Kbps"};
}

RateDisplay zeroRates() { return {{"0.0", "Kbps"}, {"0.0", "Kbps"}}; }

std::pair<int64_t, int64_t> parseCounters(std::string_view counters)
{
    const size_t comma = counters.find(',');
    const int64_t first = leadingInteger(counters.substr(0, comma));
    // Without a comma the second counter is 0.
    const int64_t second = comma == std::string_view::npos ? 0 : leadingInteger(counters.substr(comma + 1));
    return {first, second};
}

RateDisplay RateMeter::sample(std::string_view counters, int64_t nowMs)
{
    const auto [first, second] = parseCounters(counters);
    RateDisplay display;
    // Milliseconds are truncated to whole seconds, so samples 900 ms apart count as 0 and reset
    // the smoothing.
    const int64_t seconds = previous_ ? (nowMs - previous_->timeMs) / 1000 : 0;
    if (seconds != 0) {
        smoothedFirst_ = smooth(instantRate(first, previous_->first, seconds), smoothedFirst_);
        smoothedSecond_ = smooth(instantRate(second, previous_->second, seconds), smoothedSecond_);
        display = {rateText(smoothedFirst_), rateText(smoothedSecond_)};
    } else {
        smoothedFirst_ = smoothedSecond_ = 0;
        display = zeroRates();
    }
    previous_ = Sample{first, second, nowMs};
    return display;
}

RateDisplay RateMeter::reset()
{
    previous_.reset();
    smoothedFirst_ = smoothedSecond_ = 0;
    return zeroRates();
}

}  // namespace vt::ui
