// An upgrade offered at login in the real program, as a screen reader
// meets it: the offer's buttons by role and name; "Upgrade Now" downloads
// the installer from orchsim with the progress dialog, and the verified
// package goes to the package manager (a fake pkexec first on PATH that
// records its arguments), after which the program ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

// The client's version is "1.0.0": "1.5.0" is newer, "0.9.0" the minimum it meets.
constexpr const char* kUpgradeOffered = R"({"upgrade":{"version":"1.5.0","minVersion":"0.9.0",
    "releaseNoteEn":"Faster connects","content":"veltrane 1.5 package"}})";

TEST(UpgradeAtLogin, AcceptedTheInstallerIsDownloadedAndHandedToThePackageManager)
{
    ClientOnDesktop client;
    ASSERT_TRUE(desktopEnvironment().orchsim().patchScenario(kUpgradeOffered))
        << desktopEnvironment().orchsim().lastError();
    TempFolder bin;
    const auto record = bin.path() / "pkexec.args";
    std::ofstream(bin.path() / "pkexec") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    ::chmod((bin.path() / "pkexec").c_str(), 0700);
    const char* path = std::getenv("PATH");
    ScopedEnv fakeFirst("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    ASSERT_TRUE(client.start());

    Accessible customer, next;
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_TEXT, "Customer ID"}, customer));
    ASSERT_TRUE(typeText(customer, "demo"));
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_PUSH_BUTTON, "Continue"}, next));
    ASSERT_TRUE(press(next));

    Accessible offer, found, upgrade;
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_DIALOG, "New Version"}, offer))
        << client.output();
    for (const Wanted& wanted : {Wanted{ATSPI_ROLE_PUSH_BUTTON, "Later"},
                                 Wanted{ATSPI_ROLE_PUSH_BUTTON, "Skip This Version"},
                                 Wanted{ATSPI_ROLE_PUSH_BUTTON, "Close"}})
        EXPECT_TRUE(findShowing(offer, wanted, found));
    ASSERT_TRUE(findShowing(offer, Wanted{ATSPI_ROLE_PUSH_BUTTON, "Upgrade Now"}, upgrade));
    ASSERT_TRUE(press(upgrade));

    // The download dialog stays at least two of its half-second polls.
    Accessible download, bar;
    ASSERT_TRUE(findShowing(client.application(), Wanted{ATSPI_ROLE_DIALOG, "Downloading version 1.5.0"}, download));
    EXPECT_TRUE(findShowing(download, Wanted{ATSPI_ROLE_PROGRESS_BAR, "Download progress"}, bar));

    const std::optional<int> status = client.process().waitExit();
    ASSERT_TRUE(status.has_value()) << "the program still runs after the installer was handed over";
    EXPECT_EQ(*status, 0) << client.output();
    const auto package = client.home().dataFolder() / "veltrane-update.deb";
    EXPECT_EQ(readFile(package), "veltrane 1.5 package");
    EXPECT_EQ(readFile(record), "apt-get\ninstall\n-y\n" + package.string() + "\n");
}

}  // namespace
