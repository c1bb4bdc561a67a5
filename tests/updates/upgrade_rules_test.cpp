// The upgrade rules that need no server: version order, release notes, the
// offer decision with the saved "later" and "skip" choices, the installer
// check and what follows the download dialog.
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings_store.h"
#include "tests/support/memory_hive.h"
#include "tests/support/virtual_clock.h"
#include "tests/updates/updates_test_env.h"
#include "updates/package_check.h"
#include "updates/upgrade_check.h"

namespace vt {
namespace {

using test::UpdatesEnv;

// Reduces a comparison result to -1, 0 or 1, so the cases need not depend on how large a number
// CompareVersions returns; for example 7 gives (1) - (0) = 1 and -3 gives (0) - (1) = -1.
int sign(int value) { return (value > 0) - (value < 0); }

// The part count decides before any number does. "2.0" is older than "1.9.9" because it has two
// parts against three. Parts are then compared as numbers, so "5.8.10" beats "5.8.9", and leading
// zeros don't count.
TEST(VersionOrder, ComparesPartsAsNumbersAndMorePartsWin)
{
    // `order` is the expected sign of CompareVersions(a, b). Each case is also run with a and b
    // swapped, so one row checks both directions.
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"5.8.66", "5.8.66", 0},
        {"5.8.10", "5.8.9", 1},       // numbers, not text
        {"1.2", "1.2.0", -1},         // fewer parts is older
        {"2.0", "1.9.9", -1},         // whatever the numbers
        {"1.9.9.9", "2.0.0", 1},
        {"01.2", "1.2", 0},           // same numbers, different texts
        {"1.0.1", "1.0.2", -1},
        {"", "1.0", -1},              // an unread version is older than any
        {"1.123456789012345678901", "1.99", 1},  // no overflow
    };
    for (const Case& c : cases) {
        // Swapping the arguments must flip the sign, and equal versions must give 0 both ways.
        EXPECT_EQ(sign(CompareVersions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(CompareVersions(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

// The order the package manager uses, through dpkg: a package is installed
// only when its version is newer by this order.
TEST(DebianVersionOrder, FollowsDpkg)
{
    // `order` is compared as an exact value here, not through sign(). So CompareDebianVersions
    // must return exactly -1, 0 or 1, wrapped in an optional.
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"2.0.0", "2.0.0", 0},
        {"2.0.10", "2.0.9", 1},    // numbers, not text
        {"2.0", "2.0.0", -1},
        {"2.0~rc1", "2.0", -1},    // a tilde sorts before everything
        {"2.0+1", "2.0", 1},
        {"1:1.0", "9.9", 1},       // the epoch first
        {"2.0-1", "2.0-10", -1},   // the Debian revision
        {"1.5.0", "1.5", 1},
        {"2.0a", "2.0", 1},        // letters after digits
    };
    for (const Case& c : cases) {
        // A valid pair always yields a value. std::nullopt is reserved for texts that fail
        // IsDebianVersion.
        EXPECT_EQ(CompareDebianVersions(c.a, c.b), std::optional<int>(c.order)) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareDebianVersions(c.b, c.a), std::optional<int>(-c.order)) << c.b << " vs " << c.a;
    }
    // Texts that are no versions never reach dpkg's command line.
    for (const char* bad : {"", "-1", "--help", "a1.0", "1.0 2", "1.0;x", ":1", "1.0_2", "1.0/2"}) {
        // Each malformed text is rejected by both the check and the comparison. This covers empty
        // text, a leading dash or colon, a leading letter, and a space, semicolon, underscore or
        // slash.
        EXPECT_FALSE(IsDebianVersion(bad)) << bad;
        EXPECT_EQ(CompareDebianVersions(bad, "1.0"), std::nullopt) << bad;
    }
    // Valid forms include an epoch with a colon, a revision with a dash, a tilde and a plus.
    for (const char* good : {"0", "1.0", "1:2.3-4", "2.0~rc1+dfsg-1"})
        EXPECT_TRUE(IsDebianVersion(good)) << good;
}

// A backslash before "n" becomes a CRLF line break, except at position 0, where only the backslash
// is dropped. Every other backslash is removed, including a doubled one and one at the very end.
TEST(ReleaseNote, BackslashesAreRemovedAndLineBreaksKept)
{
    // Each pair is the note as received, written as a raw string so the backslashes stay literal,
    // and the text expected after cleaning.
    const std::pair<const char*, const char*> cases[] = {
        {R"(Fixes\nMore)", "Fixes\r\nMore"},
        {R"(\nStart)", "nStart"},  // not at the very start
        {R"(a\\b)", "ab"},
        {R"(say \"hi\")", "say \"hi\""},
        {R"(end\)", "end"},
        {R"(one\n\ntwo)", "one\r\n\r\ntwo"},
    };
    for (const auto& [note, shown] : cases)
        EXPECT_EQ(CleanReleaseNote(note), shown) << note;
}

// The decision on virtual time, 15 March 2024 (local time is UTC here).
class UpgradeDecisionTest : public ::testing::Test {
protected:
    // The fixed instant the virtual clock starts at. The saved "later" dates in the cases are
    // digit strings for the same day as this instant or the day before.
    static platform::WallTime march15() { return std::chrono::system_clock::from_time_t(1710504000); }

    // Builds an offer that is newer than the current version 1.0.0. Tests then override `newer`
    // and `ignore` per case.
    UpgradeInfo offer(const std::string& version, bool force = false)
    {
        UpgradeInfo info;
        info.currentVersion = "1.0.0";
        info.newVersion = version;
        info.newer = true;
        info.force = force;
        info.url = "http://example.test/setup.exe";
        return info;
    }
    // Writes the two protected settings that the decision reads for a "later" choice: the day it
    // was chosen and the version it was chosen for.
    void saveLater(const std::string& date, const std::string& version)
    {
        settings().writeProtectedString("UpgradeLaterBtnClickDate", date);
        settings().writeProtectedString("UpgradeLaterBtnClickVersion", version);
    }

    UpdatesEnv env_;
    // Members are constructed in declaration order, so clock_ exists before scopedClock_ installs
    // it. That keeps the virtual time active for the fixture's whole lifetime.
    test::VirtualClock clock_{march15()};
    test::ScopedClock scopedClock_{clock_};
};

TEST_F(UpgradeDecisionTest, OfferFollowsLaterSkipAndForce)
{
    struct Case {
        const char* name;
        const char* laterDate;     // nullptr: never chosen
        const char* laterVersion;
        const char* skipVersion;
        bool newer, ignore, force, checkedBefore;
        // The expected triple, in the field order of UpgradeDecision.
        UpgradeDecision expected;  // show, notSkipped, available
    } cases[] = {
        {"not newer", nullptr, "", "", false, false, false, false, {false, false, false}},
        {"ignored", nullptr, "", "", true, true, false, false, {false, false, false}},
        {"never asked", nullptr, "", "", true, false, false, false, {true, true, true}},
        {"later today", "20240315", "2.0.0", "", true, false, false, false, {false, true, true}},
        {"later yesterday", "20240314", "2.0.0", "", true, false, false, false, {true, true, true}},
        {"later for another version", "20240315", "1.9.0", "", true, false, false, false, {true, true, true}},
        {"skipped", nullptr, "", "2.0.0", true, false, false, false, {false, false, true}},
        {"skipped but forced", nullptr, "", "2.0.0", true, false, true, false, {true, true, true}},
        {"later today but forced", "20240315", "2.0.0", "", true, false, true, false, {true, true, true}},
        {"check again after later", "20240314", "2.0.0", "", true, false, false, true, {false, true, true}},
        {"check again, other version", "20240315", "1.9.0", "", true, false, false, true, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decision keeps state within the process, so each case starts from a reset and sees
        // only the settings written below.
        ResetUpgradeStateForTests();
        // "0" is the stored date for "never chosen", matching the "last date is 0" text in the
        // log.
        saveLater(c.laterDate ? c.laterDate : "0", c.laterVersion);
        settings().writeProtectedString("SkipVersion", c.skipVersion);
        // An earlier call in the same process changes the outcome. With a "later" from yesterday
        // the first check shows the offer, but a check after an earlier one does not, unless the
        // saved "later" version differs from the offer.
        if (c.checkedBefore)
            DecideUpgradePrompt(UpgradeInfo{});
        UpgradeInfo info = offer("2.0.0", c.force);
        // `newer` false or `ignore` true overrides everything else: all three results become
        // false.
        info.newer = c.newer;
        info.ignore = c.ignore;
        const UpgradeDecision d = DecideUpgradePrompt(info);
        EXPECT_EQ(d.show, c.expected.show);
        EXPECT_EQ(d.notSkipped, c.expected.notSkipped);
        EXPECT_EQ(d.available, c.expected.available);
        // The last offer is kept even when it is not shown, skipped or not newer.
        ASSERT_TRUE(LastUpgradeResult());
        EXPECT_EQ(LastUpgradeResult()->newVersion, "2.0.0");
    }
}

TEST_F(UpgradeDecisionTest, LaterHoldsUntilTomorrowAcrossRestarts)
{
    const UpgradeInfo info = offer("2.0.0");
    ASSERT_TRUE(DecideUpgradePrompt(info).show);
    EXPECT_NE(env_.logText().find("First check, last version is , new version is 2.0.0, last date is 0, now is "
                                  "20240315"),
              std::string::npos)
        << env_.logText();
    // Saving "later" records today's day from the virtual clock in the protected settings.
    const SaveOutcome saved = SaveUpgradeLater(info);
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(settings().readProtectedString("UpgradeLaterBtnClickDate"), "20240315");

    // The same process asks again: not shown again.
    EXPECT_FALSE(DecideUpgradePrompt(info).show);
    // A new process the same day: still not shown; another version is.
    env_.restartHive();
    // After the settings are reloaded and the in-process state is cleared, only the persisted
    // "later" choice can hold the offer back.
    ResetUpgradeStateForTests();
    EXPECT_FALSE(DecideUpgradePrompt(info).show);
    ResetUpgradeStateForTests();
    // The saved choice covers only its own version, so 2.0.1 is shown on the same day.
    EXPECT_TRUE(DecideUpgradePrompt(offer("2.0.1")).show);
    // The next day it is offered again.
    ResetUpgradeStateForTests();
    // Advancing 24 hours moves the clock to the next day, which no longer matches the saved date.
    clock_.advance(std::chrono::hours(24));
    EXPECT_TRUE(DecideUpgradePrompt(info).show);
}

TEST_F(UpgradeDecisionTest, SavesOfLaterAndSkip)
{
    // "later" while forced saves nothing.
    EXPECT_TRUE(SaveUpgradeLater(offer("3.0.0", true)).saved);
    // A forced offer reports success but writes no "later" version, so nothing holds the offer
    // back.
    EXPECT_EQ(settings().readProtectedString("UpgradeLaterBtnClickVersion"), "");

    EXPECT_TRUE(SaveSkipVersion(offer("3.0.0")).saved);
    EXPECT_EQ(settings().readProtectedString("SkipVersion"), "3.0.0");
    ResetUpgradeStateForTests();
    // A skipped version is neither shown nor counted as not skipped.
    const UpgradeDecision skipped = DecideUpgradePrompt(offer("3.0.0"));
    EXPECT_FALSE(skipped.show);
    EXPECT_FALSE(skipped.notSkipped);

    test::MemoryHive failing;
    // Writes to this hive fail with code 5. SaveOutcome passes that code on in `error` for both
    // kinds of save.
    failing.failWrites(5);
    test::ScopedHive scoped(failing);
    const SaveOutcome later = SaveUpgradeLater(offer("3.0.0"));
    EXPECT_FALSE(later.saved);
    EXPECT_EQ(later.error, 5u);
    const SaveOutcome skip = SaveSkipVersion(offer("3.0.0"));
    EXPECT_FALSE(skip.saved);
    EXPECT_EQ(skip.error, 5u);
}

// An upgrade that was refused (reply or download in the clear, a package
// that is not ours...) is said once: its version is not offered again, even
// forced, also after a restart; another version is.
TEST_F(UpgradeDecisionTest, ARefusedVersionIsNotOfferedAgain)
{
    // The refusal is persisted, and reloading the hive shows that it survives a restart.
    RememberRefusedUpgrade("2.0.0");
    env_.restartHive();
    for (const bool force : {false, true}) {
        ResetUpgradeStateForTests();
        const UpgradeDecision d = DecideUpgradePrompt(offer("2.0.0", force));
        EXPECT_FALSE(d.show) << force;
        EXPECT_FALSE(d.notSkipped) << force;
        // The upgrade still counts as available even though it is never shown or counted as not
        // skipped.
        EXPECT_TRUE(d.available) << force;
    }
    EXPECT_NE(env_.logText().find("The upgrade to 2.0.0 was refused before: not offered again"), std::string::npos);
    ResetUpgradeStateForTests();
    // The block covers only the refused version: 2.0.1 is shown when forced.
    EXPECT_TRUE(DecideUpgradePrompt(offer("2.0.1", true)).show);
}

TEST(UpgradeTransport, OnlyHttpsOffersAndDownloadsAreAccepted)
{
    UpdatesEnv env;
    UpgradeInfo info;
    info.newVersion = "2.0.0";
    struct Case {
        const char* reply;
        const char* url;
        const char* refusal;
    } cases[] = {
        {"https://orch.example/s/mobile/v1/upgrade", "https://cdn.example/veltrane.deb", ""},
        {"HTTPS://orch.example/s/mobile/v1/upgrade", "Https://cdn.example/veltrane.deb", ""},
        {"http://orch.example/s/mobile/v1/upgrade", "https://cdn.example/veltrane.deb",
         "The upgrade to 2.0.0 was offered over an unencrypted connection (http) and is not installed"},
        {"https://orch.example/s/mobile/v1/upgrade", "http://cdn.example/veltrane.deb",
         "The download address of the upgrade to 2.0.0 is not secure (https), so the upgrade is not installed"},
        {"https://orch.example/s/mobile/v1/upgrade", "file:///tmp/veltrane.deb",
         "The download address of the upgrade to 2.0.0 is not secure (https), so the upgrade is not installed"},
        {"https://orch.example/s/mobile/v1/upgrade", "https://",
         "The download address of the upgrade to 2.0.0 is not secure (https), so the upgrade is not installed"},
    };
    for (const Case& c : cases) {
        info.url = c.url;
        EXPECT_EQ(UpgradeTransportRefusal(c.reply, info), c.refusal) << c.reply << " " << c.url;
    }
}

class InstallerFileTest : public ::testing::Test {
protected:
    void writeInstaller(const std::string& bytes)
    {
        // Creates the data folder first so the write below can succeed in a fresh environment.
        std::filesystem::create_directories(InstallerPath().parent_path());
        std::ofstream(InstallerPath(), std::ios::binary) << bytes;
    }
    // The well-known MD5 of the five bytes "hello", in lower-case hex.
    static constexpr const char* kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";  // "hello"

    UpdatesEnv env_;
};

TEST_F(InstallerFileTest, VerifyNeedsTheExactLowerCaseDigest)
{
    EXPECT_EQ(InstallerPath(), env_.dataFolder() / "veltrane-update.deb");
    // Verifying a missing file fails and logs the failure to open it.
    EXPECT_FALSE(VerifyInstaller(InstallerPath(), kHelloMd5));
    EXPECT_NE(env_.logText().find("Failed to open file"), std::string::npos);

    writeInstaller("hello");
    EXPECT_TRUE(VerifyInstaller(InstallerPath(), kHelloMd5));
    // The digest is compared as exact text, so the upper-case form of the same digest fails. The
    // log then shows the expected and computed digests side by side.
    EXPECT_FALSE(VerifyInstaller(InstallerPath(), "5D41402ABC4B2A76B9719D911017C592"));
    // An empty expected digest never matches.
    EXPECT_FALSE(VerifyInstaller(InstallerPath(), ""));
    EXPECT_NE(env_.logText().find(std::string("expected: 5D41402ABC4B2A76B9719D911017C592, computed: ") + kHelloMd5),
              std::string::npos)
        << env_.logText();
}

TEST_F(InstallerFileTest, AnswerAfterTheDownloadDialog)
{
    writeInstaller("hello");
    struct Case {
        const char* name;
        // Result 1 ends with answer 1 in both of its cases, and only a matching checksum starts
        // the installer. Result 2 gives answer 0 when the user cancelled or when the download had
        // no error, with no message in either case.
        int dialogResult;
        bool cancelled;
        uint32_t result, status;
        const char* checksum;
        uint32_t answer;
        bool start;
        const char* message;
    } cases[] = {
        {"complete and verified", 1, false, 0, 200, kHelloMd5, 1, true, ""},
        {"complete but damaged", 1, false, 0, 200, "00000000000000000000000000000000", 1, false,
         "The downloaded installer is damaged, please try again"},
        {"cancelled by the user", 2, true, 12029, 0, kHelloMd5, 0, false, ""},
        {"ended after a good download", 2, false, 0, 200, kHelloMd5, 0, false, ""},
        {"transport failure", 2, false, 12029, 0, kHelloMd5, 1, false,
         "Failed to download the installer, error code: 12029"},
        {"status failure", 2, false, 0, 404, kHelloMd5, 1, false, "Failed to download the installer, error code: 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadDialogOutcome o = AfterDownloadDialog(c.dialogResult, c.cancelled, c.result, c.status, c.checksum);
        EXPECT_EQ(o.answer, c.answer);
        EXPECT_EQ(o.startInstaller, c.start);
        EXPECT_EQ(o.message, c.message);
    }
}

}  // namespace
}  // namespace vt
