/*
 * Computes reconnect pauses: each call returns the current base less a jitter of at most a fifth,
 * then doubles the base, capped at 60000 ms.
 */
#include "connection/reconnect_backoff.h"

#include <algorithm>

#include "platform/host_info.h"

namespace vt {

uint32_t RandomJitter(uint32_t limit)
{
    if (limit == 0)
        return 0;
    uint32_t value = 0;
    if (platform::hostInfo().randomBytes(reinterpret_cast<uint8_t*>(&value), sizeof value) != 0)
        return 0;
    // Modulo limit+1 gives 0..limit inclusive.
    return value % (limit + 1);
}

ReconnectBackoff::ReconnectBackoff(JitterSource jitter) : jitter_(std::move(jitter)) {}

uint32_t ReconnectBackoff::nextPauseMs()
{
    const uint32_t base = base_;
    // E.g. base 32000 gives 32000 less up to 6400, and the next base is capped at 60000.
    base_ = std::min(base_ * 2, kLongestMs);
    const uint32_t limit = base / 5;
    const uint32_t jitter = std::min(jitter_ ? jitter_(limit) : RandomJitter(limit), limit);
    return base - jitter;
}

}  // namespace vt
