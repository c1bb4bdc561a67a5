// An upgrade offered at login in the real program, as a screen reader
// meets it: the offer's buttons by role and name; "Upgrade Now" downloads
// the installer (a Debian package of this client made here) from orchsim
// with the progress dialog, and the verified package goes to the package
// manager (a fake pkexec first on PATH that records its arguments) as the
// program's sealed copy, after which the program ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/debian_package.h"
#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

// The client's version is "1.0.0": "1.5.0" is newer, "0.9.0" the minimum it meets.
std::string upgradeOffered(const std::filesystem::path& package)
{
    return nlohmann::json{{"upgrade",
                           {{"version", "1.5.0"},
                            {"minVersion", "0.9.0"},
                            {"releaseNoteEn", "Faster connects"},
                            {"fileName", package.filename().string()},
                            {"file", package.string()}}}}
        .dump();
}

TEST(UpgradeAtLogin, AcceptedTheInstallerIsDownloadedAndHandedToThePackageManager)
{
    ClientOnDesktop client;
    TempFolder work;
    DebianPackageSpec spec;
    spec.version = "1.5.0";
    const std::filesystem::path made = buildDebianPackage(work.path(), spec);
    ASSERT_FALSE(made.empty());
    ASSERT_TRUE(desktopEnvironment().orchsim().patchScenario(upgradeOffered(made)))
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
    EXPECT_TRUE(readFile(package) == readFile(made)) << "the download differs from the package";
    const std::string args = readFile(record);
    EXPECT_EQ(args.rfind("dpkg\n-i\n/proc/", 0), 0u) << args;
    EXPECT_NE(args.find("/fd/"), std::string::npos) << args;
}

}  // namespace
