// The pause between failed reconnect attempts of the exported interface:
// 1 s, doubling after every failure up to 60 s, each less a random jitter of
// up to a fifth, so that clients that lost the orchestrator together do not
// come back in step. The jitter source is a function so that tests bound it.
#pragma once

#include <cstdint>
#include <functional>

namespace vt {

// A value from 0 to `limit` (both included); larger answers count as `limit`.
using JitterSource = std::function<uint32_t(uint32_t limit)>;

// Jitter from the OS random generator (the host-facts port); 0 when it fails.
uint32_t RandomJitter(uint32_t limit);

class ReconnectBackoff {
public:
    static constexpr uint32_t kFirstMs = 1000;
    static constexpr uint32_t kLongestMs = 60000;

    // An empty source means RandomJitter.
    explicit ReconnectBackoff(JitterSource jitter = {});

    // The pause before the next attempt; each call doubles the next one.
    uint32_t nextPauseMs();

private:
    JitterSource jitter_;
    uint32_t base_ = kFirstMs;
};

}  // namespace vt
