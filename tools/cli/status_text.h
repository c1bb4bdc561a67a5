// What `veltrane-cli connect` prints about a session: the step by name,
// byte counts and rates in human units, and the rates worked out from two
// samples of the tunnel counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::cli {

// A connect failure's code in a sentence, where the client has one: what
// the tunnel met (the remote-access numbers) or that the datapath service
// is missing; empty otherwise.
std::string failureSentence(uint32_t code);

// GetConnectionStep's number as a word ("step 7" for an unknown one).
std::string stepName(int32_t step);

// 1536 -> "1.5 KiB"; below 1 KiB whole bytes ("512 B").
std::string humanBytes(int64_t bytes);
// Bytes per second, the same units with "/s".
std::string humanRate(double bytesPerSecond);

// The sent and received rates between the previous sample and this one.
class RateMeter {
public:
    struct Rates {
        double sent = 0;
        double received = 0;
    };
    // `seconds` is a monotonic time. No rates for the first sample, after a
    // gap (reset()), or when a counter went back (the tunnel was rebuilt
    // and its counters started again).
    std::optional<Rates> sample(double seconds, int64_t sent, int64_t received);
    void reset() { have_ = false; }

private:
    bool have_ = false;
    double seconds_ = 0;
    int64_t sent_ = 0;
    int64_t received_ = 0;
};

} // namespace vt::cli
