// A maintenance notice announced at login in the real program, as a screen
// reader meets it: the dialog by its title, the notice's text readable,
// "I Know" closes it and the notice is not announced again.
#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

constexpr const char* kPendingNotice = R"({"customers":{"demo":{"notice":{"id":"maintenance-7","type":"upgrade",
    "template":"upgrade","startTime":1700000000000,"endTime":4000000000000,"currentTime":1700000000000,
    "state":"pending"}}}})";

TEST(NoticeAtLogin, AnnouncedOnceReadableAndClosedWithIKnow)
{
    ClientOnDesktop client;
    ASSERT_TRUE(desktopEnvironment().orchsim().patchScenario(kPendingNotice))
        << desktopEnvironment().orchsim().lastError();
    ASSERT_TRUE(client.start());
    Accessible customer, next;
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_TEXT, "Customer ID"}, customer));
    ASSERT_TRUE(typeText(customer, "demo"));
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_PUSH_BUTTON, "Continue"}, next));
    ASSERT_TRUE(press(next));

    const Wanted noticeDialog{ATSPI_ROLE_DIALOG, "Service maintenance"};
    Accessible dialog, text, ok;
    ASSERT_TRUE(findShowing(client.application(), noticeDialog, dialog)) << client.output();
    ASSERT_TRUE(findShowing(dialog, Wanted{ATSPI_ROLE_TEXT, "Notice"}, text));
    EXPECT_EQ(text.text().rfind("The service will be upgraded from ", 0), 0u) << text.text();
    ASSERT_TRUE(findShowing(dialog, Wanted{ATSPI_ROLE_PUSH_BUTTON, "I Know"}, ok));
    ASSERT_TRUE(press(ok));
    ASSERT_TRUE(waitUntilGone(client.application(), noticeDialog));
    EXPECT_EQ(vt::settings().readProtectedString("UpgradeNoteId"), "maintenance-7");

    // The next attempt is not stopped by the same notice: the password view follows.
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_PUSH_BUTTON, "Continue"}, next));
    ASSERT_TRUE(waitUntilEnabled(next));
    ASSERT_TRUE(press(next));
    Accessible userName;
    EXPECT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_TEXT, "User name"}, userName)) << client.output();
    EXPECT_TRUE(waitUntilGone(client.application(), noticeDialog, std::chrono::milliseconds(0)));
}

}  // namespace
