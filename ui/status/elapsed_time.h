// The elapsed connection time of the main window: its text, and the tick
// rule that keeps it sound when the system clock is set back. Plain logic
// behind the CChronometer label.
#pragma once

#include <cstdint>
#include <string>

namespace vt::ui {

// Below one day "%H:%M:%S"; one day "%D Day %H:%M:%S", from two days
// "%D Days %H:%M:%S" ("%D天 %H:%M:%S" in the Chinese UI). Negative counts as 0.
std::string elapsedText(int64_t seconds, bool chineseUi);

class ElapsedClock {
public:
    struct Tick {
        std::string text;
        bool firstTick = false;  // the owner logs "Now:" with the time
    };

    // Connection start, seconds since 1970.
    void start(int64_t startSeconds);
    int64_t startSeconds() const { return start_; }

    // One tick of the timer at `nowSeconds`: a start in the future (the
    // clock was set back) restarts the count from now.
    Tick tick(int64_t nowSeconds, bool chineseUi);

private:
    int64_t start_ = 0;
    bool ticked_ = false;
};

}  // namespace vt::ui
