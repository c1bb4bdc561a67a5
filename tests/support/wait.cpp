#include "tests/support/wait.h"

#include <thread>

namespace vt::test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step)
{
    // The step only spaces the looks; what ends the wait is `done`.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace vt::test
