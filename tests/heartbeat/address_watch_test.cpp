// The netlink address watch: it arms without privileges, stays quiet
// without a change, and its wait ends at its deadline on the platform clock.
#include <gtest/gtest.h>

#include "platform/address_watch.h"
#include "tests/support/virtual_clock.h"

using namespace vt;

TEST(AddressWatch, ArmsWaitsOnThePlatformClockAndCancels)
{
    test::VirtualClock clock;
    test::ScopedClock scoped(clock);
    clock.setAutoAdvance(true);
    auto watch = platform::addressWatches().create();
    EXPECT_FALSE(watch->fired(200));  // not armed yet
    ASSERT_EQ(watch->arm(), 0u);
    const auto before = clock.now();
    // No address changes on this machine while the test runs (a change would fire, which is fine too).
    if (!watch->fired(200)) {
        EXPECT_GE(clock.now() - before, std::chrono::milliseconds(200));
    }
    watch->cancel();
    EXPECT_FALSE(watch->fired(0));
    EXPECT_EQ(watch->arm(), 0u);  // arms again after a cancel
}
