// Text rules of notices, the privacy policy and the logo that need no
// server: times and markers of the notice dialog, the announcement test,
// the privacy date, the policy pages and the logo scale.
#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "core/text.h"
#include "tests/updates/updates_test_env.h"
#include "updates/customer_logo.h"
#include "updates/notices.h"
#include "updates/privacy.h"

namespace vt {
namespace {

using test::UpdatesEnv;

// Milliseconds since the Unix epoch; the offsets of 3600000 below add one hour.
constexpr int64_t kInstant = 1700000000000;  // 14 Nov 2023 22:13:20 UTC

// The UTF-16 passage of `text` that `span` covers, back in UTF-8.
std::string spanText(const std::string& text, TextSpan span)
{
    // Slicing must happen on UTF-16, because `span` counts UTF-16 units. A Chinese character is
    // one unit there but three bytes in UTF-8.
    return toUtf8(toUtf16(text).substr(span.start, span.length));
}

class NoticeTextTest : public ::testing::Test {
protected:
    UpdatesEnv env_;  // local time is UTC
};

TEST_F(NoticeTextTest, TimesInEitherLanguage)
{
    // English uses an abbreviated month with a zero-padded day and a 24-hour time. Chinese uses
    // year, month and day markers.
    EXPECT_EQ(NoticeTimeText(kInstant, kLangEnglish), "Nov 14, 2023 22:13");
    EXPECT_EQ(NoticeTimeText(kInstant, kLangChinese), "2023年11月14日，22:13");
    // Epoch zero prints as 1970 00:00 because the environment's local time is UTC.
    EXPECT_EQ(NoticeTimeText(0, kLangEnglish), "Jan 01, 1970 00:00");
}

// With a template other than upgrade, the message is used as given. Every ${startTime} and
// ${endTime} is replaced, but the bold markers stay literal and no bold span is made.
TEST_F(NoticeTextTest, OwnTemplateShowsTheNoticeWithItsTimes)
{
    OrchNotice n;
    n.templ = "custom";
    n.title = "Planned work";
    n.message = "From ${startTime} to ${endTime}, again ${startTime}. %boldS%kept%boldE%";
    n.startTime = kInstant;
    n.endTime = kInstant + 3600000;
    const NoticeDialogContent c = BuildNoticeDialog(n, 0, kLangEnglish);
    EXPECT_EQ(c.title, "Planned work");
    // endTime is kInstant plus 3600000 ms, so it prints one hour later, 23:13.
    EXPECT_EQ(c.text, "From Nov 14, 2023 22:13 to Nov 14, 2023 23:13, again Nov 14, 2023 22:13. %boldS%kept%boldE%");
    EXPECT_TRUE(c.bold.empty());
    EXPECT_EQ(c.lineSpacingTwips, 240);
}

// The upgrade template comes from the numbered texts. Every marker is removed and turned into a
// span, for both languages and both flags.
TEST_F(NoticeTextTest, UpgradeTemplateMarksBoldAndBluePassages)
{
    OrchNotice n;
    n.templ = "upgrade";
    n.startTime = kInstant;
    n.endTime = kInstant + 7200000;
    for (const uint32_t language : {kLangEnglish, kLangChinese}) {
        setUiLanguage(language);
        for (const int flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "language " << language << " flag " << flag);
            const NoticeDialogContent c = BuildNoticeDialog(n, flag, language);
            // The flag alone chooses between the two numbered title texts.
            const uint32_t titleNumber = flag == 1 ? 1632 : 1603;
            EXPECT_EQ(c.title, numberedText(titleNumber).value_or("?"));
            for (const char* marker : {"%boldS%", "%boldE%", "%BlueS%", "%BlueE%", "${"})
                EXPECT_EQ(c.text.find(marker), std::string::npos) << c.text;
            // The bold span covers exactly the formatted start time in the converted text.
            EXPECT_EQ(spanText(c.text, c.bold), NoticeTimeText(n.startTime, language));
            EXPECT_FALSE(c.blue.empty());
            EXPECT_NE(c.text.find(NoticeTimeText(n.endTime, language)), std::string::npos);
            // Chinese text gets wider line spacing than English.
            EXPECT_EQ(c.lineSpacingTwips, language == kLangChinese ? 300 : 240);
        }
    }
}

TEST_F(NoticeTextTest, AnnouncementTest)
{
    // The protected setting UpgradeNoteId holds the id of a notice already shown. A notice with
    // that id is not announced again.
    settings().writeProtectedString("UpgradeNoteId", "shown-before");
    OrchNotice base;
    base.id = "n1";
    base.type = "upgrade";
    base.state = "pending";
    base.currentTime = kInstant;
    // Only a pending upgrade with a non-empty id that has not been shown before is announced. The
    // end bound is inclusive: endTime equal to currentTime still counts, and one millisecond
    // earlier does not.
    base.endTime = kInstant;  // ends now: still announced
    struct Case {
        const char* name;
        void (*change)(OrchNotice&);
        bool announced;
    } cases[] = {
        {"pending upgrade", [](OrchNotice&) {}, true},
        {"running", [](OrchNotice& n) { n.state = "run"; }, false},
        {"another type", [](OrchNotice& n) { n.type = "info"; }, false},
        {"already over", [](OrchNotice& n) { n.endTime = n.currentTime - 1; }, false},
        {"shown before", [](OrchNotice& n) { n.id = "shown-before"; }, false},
        {"no notice", [](OrchNotice& n) { n.id.clear(); }, false},
    };
    for (const Case& c : cases) {
        OrchNotice n = base;
        c.change(n);
        EXPECT_EQ(IsNoticeAnnounced(n), c.announced) << c.name;
    }
}

TEST_F(NoticeTextTest, PrivacyDateText)
{
    // Only eight digits forming a valid yyyymmdd are accepted. Seven or nine digits, month 13,
    // month 00 or an empty version all give an empty text.
    const std::pair<const char*, const char*> english[] = {
        {"20240315", "Updated on March 15, 2024"},
        {"20231201", "Updated on December 01, 2023"},
        {"2024031", ""},
        {"202403150", ""},
        {"20241315", ""},
        {"20240015", ""},
        {"", ""},
    };
    for (const auto& [version, text] : english)
        EXPECT_EQ(PrivacyDateText(version), text) << version;
    setUiLanguage(kLangChinese);
    EXPECT_EQ(PrivacyDateText("20240315"), "更新于2024年03月15日");
    EXPECT_EQ(PrivacyDateText("2024031"), "");
}

TEST_F(NoticeTextTest, PolicyPagesOnTheDeployedSite)
{
    // With PolicySite unset, the built-in site is used.
    EXPECT_EQ(PrivacyPolicyUrl(kLangEnglish), "https://www.veltrane.example/policy.html");
    settings().writeString("PolicySite", "https://policy.test/");
    // The trailing slash of the setting is not doubled when the page name is appended.
    EXPECT_EQ(PrivacyPolicyUrl(kLangEnglish), "https://policy.test/policy.html");
    EXPECT_EQ(UserAgreementUrl(kLangEnglish), "https://policy.test/user_agreement.html");
    // Chinese pages add ?lang=zh.
    EXPECT_EQ(PrivacyPolicyUrl(kLangChinese), "https://policy.test/policy.html?lang=zh");
    EXPECT_EQ(UserAgreementUrl(kLangChinese), "https://policy.test/user_agreement.html?lang=zh");
}

TEST_F(NoticeTextTest, PrivacyAcceptanceSavesTheVersionOrNewest)
{
    // error starts at 1 so the test can see the call set it to 0.
    uint32_t error = 1;
    EXPECT_TRUE(SavePrivacyAcceptance("20240315", &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 1);
    EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), "20240315");
    // The error pointer is optional, and an empty version is stored as "newest".
    EXPECT_TRUE(SavePrivacyAcceptance(""));
    EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), "newest");
}

TEST(LogoScale, IndexAndFiles)
{
    // The bounds show that 1.25 still rounds down to index 0 while 1.4 is index 1. Values below 1
    // stay at index 0 and values above 2.5 clamp to index 4.
    const std::pair<double, int> cases[] = {{-1.0, 0}, {1.0, 0}, {1.25, 0}, {1.4, 1}, {1.5, 1}, {1.9, 2},
                                            {2.0, 2}, {2.4, 3}, {2.5, 3}, {2.9, 4}, {3.5, 4}};
    for (const auto& [scale, index] : cases)
        EXPECT_EQ(LogoScaleIndex(scale), index) << scale;
    EXPECT_STREQ(LogoFilesFor(0).pictureName, "pelko-round.png");
    // Index 1 is scale 1.5: 50 × 1.5 = 75. Index 4 is scale 3: 40 × 3 = 120 for the text logo.
    EXPECT_EQ(LogoFilesFor(1).pictureHeight, 75);
    EXPECT_STREQ(LogoFilesFor(2).textName, "logo2x.png");
    EXPECT_EQ(LogoFilesFor(4).textHeight, 120);
}

}  // namespace
}  // namespace vt
