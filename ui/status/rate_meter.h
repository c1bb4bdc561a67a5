// The two link rates of the main window: cumulative byte counters sampled
// about once a second (the heartbeat's rate event), turned into smoothed
// bits per second and shown as a value and a unit each. Plain logic: the
// main window passes the time and writes the texts into its labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::ui {

struct RateText {
    std::string value;  // "%.1f"
    std::string unit;   // "Kbps", "Mbps" or "Gbps"
    bool operator==(const RateText&) const = default;
};

// v = bits / 1000; Gbps when v / 1e6 > 1, Mbps when v / 1000 > 1, else Kbps
// (a larger unit only once the value in it is above 1; nothing below Kbps).
RateText rateText(int64_t bitsPerSecond);

// What the four rate labels show: the first counter's rate and unit, and
// the second counter's.
struct RateDisplay {
    RateText first;
    RateText second;
    bool operator==(const RateDisplay&) const = default;
};

// "0.0" and "Kbps" for both.
RateDisplay zeroRates();

class RateMeter {
public:
    // A sample "A,B" of the two counters, taken at `nowMs` (local time in
    // milliseconds). With a previous sample at least one whole second
    // earlier, each rate becomes instant / 8 + smoothed × 7 / 8, where
    // instant = max(0, 8 × (counter − previous) / whole seconds); otherwise
    // both show zero and the smoothing starts again. The sample is kept.
    RateDisplay sample(std::string_view counters, int64_t nowMs);

    // Forgets the previous sample and the smoothing; shows zero.
    RateDisplay reset();

    int64_t firstRate() const { return smoothedFirst_; }
    int64_t secondRate() const { return smoothedSecond_; }

private:
    struct Sample {
        int64_t first = 0;
        int64_t second = 0;
        int64_t timeMs = 0;
    };
    std::optional<Sample> previous_;
    int64_t smoothedFirst_ = 0;
    int64_t smoothedSecond_ = 0;
};

// The counters of a sample text: decimal integers before and after the
// first comma; what is not a number counts as 0.
std::pair<int64_t, int64_t> parseCounters(std::string_view counters);

}  // namespace vt::ui
