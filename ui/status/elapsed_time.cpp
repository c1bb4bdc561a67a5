/*
 * Formats elapsed seconds as a clock text with an optional day count. Also keeps the start second
 * that each tick measures from, moving it forward when the wall clock goes back.
 */
#include "ui/status/elapsed_time.h"

#include "core/text.h"

namespace vt::ui {

std::string elapsedText(int64_t seconds, bool chineseUi)
{
    if (seconds < 0)
        seconds = 0;
    const int64_t days = seconds / 86400;
    const int hours = static_cast<int>(seconds % 86400 / 3600);
    const int minutes = static_cast<int>(seconds % 3600 / 60);
    const int secs = static_cast<int>(seconds % 60);
    const std::string clock = format("%02d:%02d:%02d", hours, minutes, secs);
    if (days == 0)
        return clock;
    const char* unit = chineseUi ? "\xE5\xA4\xA9" : (days == 1 ? " Day" : " Days");  // 天
    // For example, 90061 seconds gives 1 day with 3661 left over, so "1 Day 01:01:01".
    return format("%lld%s %s", static_cast<long long>(days), unit, clock.c_str());
}

void ElapsedClock::start(int64_t startSeconds)
{
    start_ = startSeconds;
    ticked_ = false;
}

ElapsedClock::Tick ElapsedClock::tick(int64_t nowSeconds, bool chineseUi)
{
    Tick result;
    result.firstTick = !ticked_;
    ticked_ = true;
    int64_t elapsed = nowSeconds - start_;
    if (elapsed < 0) {
        elapsed = 0;
        // Later ticks count from this new start.
        start_ = nowSeconds;
    }
    result.text = elapsedText(elapsed, chineseUi);
    return result;
}

}  // namespace vt::ui
