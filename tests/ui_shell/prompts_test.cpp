// The prompt dialogs: the top prompt's kinds, auto-close, replacement and
// two-line rule (over-long and empty texts included), the texts each
// confirmation shows, the TLS repair behind the repair offer, the
// device-binding notice's clipboard and the dialogs that refuse Escape.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>

#include "core/string_table.h"
#include "core/text.h"
#include "tests/ui_shell/qt_test_app.h"
#include "ui/prompts/bind_instruction.h"
#include "ui/prompts/change_pass_sure.h"
#include "ui/prompts/check_result.h"
#include "ui/prompts/device_bind_show.h"
#include "ui/prompts/fix_auto.h"
#include "ui/prompts/stop_prompt.h"
#include "ui/prompts/tls_repair.h"
#include "ui/prompts/top_prompt.h"
#include "ui/prompts/version_low.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"
#include "ui/widgets/vcenter_static.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Each test gets the numbered texts, a skin scale pinned at 1.0 so pixel positions such as y 10 or
// (183, 10) can be compared exactly, and a visible 600 × 375 owner for the prompts to sit in.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::loadShellStrings();
        setSkinScaleOverride(1.0);
        owner_.resize(600, 375);
        owner_.show();
    }
    void TearDown() override { setSkinScaleOverride(0); }

    // Members are initialised in declaration order, so app_ exists before owner_; Qt requires a
    // QApplication before any QWidget is created.
    QApplication& app_ = test::qtApp();  // before any widget
    QWidget owner_;
};

// A number with no text becomes an empty QString instead of dereferencing an empty optional.
QString text(uint32_t number) { return QString::fromStdString(numberedText(number).value_or("")); }

TEST(TopPromptBreakTest, AfterTheFirstBlankOrFullWidthCommaFromTheMiddle)
{
    struct Case {
        std::u16string text;
        std::optional<size_t> start;
    };
    // topPromptBreak returns the index where the second line starts, just after the first blank or
    // full-width comma at or past the middle. In "aaaaaaaaa bb" (12 units, middle 6) the blank is
    // at 9, so the result is 10. In the Chinese text (12 units, middle 6) the full-width comma is
    // at 7, giving 8. "a b cccccccccc" has blanks only at 1 and 3, and the empty and one-unit
    // texts have no break.
    for (const Case& c : {Case{u"aaaa bbbb cccc", 10u},     // middle 7: the blank at 9
                          Case{u"aaaaaaaaa bb", 10u},       // the blank after the middle
                          Case{u"a b cccccccccc", std::nullopt},  // blanks only before the middle
                          Case{u"请检查网络设置，然后重试", 8u},
                          Case{u"", std::nullopt}, Case{u"x", std::nullopt}}) {
        // The failure message narrows each UTF-16 unit to a char, so it is readable only for the
        // ASCII cases.
        EXPECT_EQ(topPromptBreak(c.text), c.start) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(PromptTest, KindsSetIconColourAndAutoClose)
{
    struct Case {
        int kind;
        bool icon;
        uint32_t colour;
        bool closes;
    };
    // The host stamps every prompt it shows with the owner kind it was built with, and ownerKind
    // is checked below.
    TopPromptHost host(&owner_, TopPromptHost::kOwnerMain);
    // Success and plain close themselves after 4000 ms, while error and warning have no timer and
    // stay until closed. Plain alone has no icon. The expected colours pass through skinColor, so
    // both sides are compared after the same skin mapping.
    for (const Case& c : {Case{kPromptError, true, 0xFF5555, false}, Case{kPromptSuccess, true, 0x354052, true},
                          Case{kPromptWarning, true, 0xFFAA00, false}, Case{kPromptPlain, false, 0x354052, true}}) {
        // Every round reuses one host, and each show replaces the previous round's prompt.
        CDlgTopPrompt* prompt = host.show(QStringLiteral("Connected"), c.kind);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->hasIcon(), c.icon) << c.kind;
        EXPECT_EQ(prompt->textColor(), skinColor(c.colour)) << c.kind;
        EXPECT_EQ(prompt->ownerKind(), TopPromptHost::kOwnerMain);
        if (c.closes) {
            ASSERT_NE(prompt->autoCloseTimer(), nullptr);
            EXPECT_TRUE(prompt->autoCloseTimer()->isActive());
            EXPECT_EQ(prompt->autoCloseTimer()->interval(), 4000);
        } else {
            EXPECT_EQ(prompt->autoCloseTimer(), nullptr);
        }
    }
}

TEST_F(PromptTest, SuccessClosesItselfAndTheOwnerForgetsIt)
{
    TopPromptHost host(&owner_, TopPromptHost::kOwnerLogin);
    CDlgTopPrompt* prompt = host.show(QStringLiteral("Saved"), kPromptSuccess);
    ASSERT_TRUE(host.isOpen());
    // Restarting the auto-close timer at 0 ms makes it fire on the next event round.
    prompt->autoCloseTimer()->start(0);  // the 4 s run out now
    // Pumping is capped at 20 rounds, so a prompt that never closes fails the expectations below
    // instead of looping forever.
    for (int i = 0; i < 20 && host.isOpen(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(host.current(), nullptr);
}

TEST_F(PromptTest, NewTextReplacesTheOpenOneAndTheCloseButtonEndsIt)
{
    TopPromptHost host(&owner_, TopPromptHost::kOwnerLogin);
    // A QPointer turns null once its widget is destroyed, which shows whether the replaced prompt
    // really went away.
    QPointer<CDlgTopPrompt> first = host.show(QStringLiteral("first"), kPromptError);
    CDlgTopPrompt* second = host.show(QStringLiteral("second"), kPromptWarning);
    // Widgets scheduled with deleteLater are destroyed only when DeferredDelete events are
    // delivered, so this forces the replaced prompt's deletion now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(host.current(), second);
    // Only the replacing prompt is left among the owner's children.
    EXPECT_EQ(owner_.findChildren<CDlgTopPrompt*>().size(), 1);

    // The small close caption button shuts the prompt at once, with no event pumping needed.
    second->captionButton(kCaptionCloseSmall)->click();
    EXPECT_FALSE(host.isOpen());
    // A number without a text shows nothing.
    EXPECT_EQ(host.show(999999u, kPromptError), nullptr);
    EXPECT_FALSE(host.isOpen());
}

TEST_F(PromptTest, LongTextBreaksOnceAfterItsMiddle)
{
    TopPromptHost host(&owner_, TopPromptHost::kOwnerLogin);
    // Thirty "word " pieces, trimmed, give 149 characters with blanks at 4, 9, 14 and so on. The
    // middle is 74, which is itself a blank, so the first line keeps 75 characters ending in that
    // blank.
    const QString longText = QString(QStringLiteral("word ")).repeated(30).trimmed();
    CDlgTopPrompt* prompt = host.show(longText, kPromptError);
    const QStringList lines = prompt->shownText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // Only a newline is inserted, so joining the two lines gives back the original text.
    EXPECT_EQ((lines[0] + lines[1]), longText);
    EXPECT_GE(lines[0].size(), longText.size() / 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1Char(' ')));
    EXPECT_LE(prompt->width(), owner_.width());
    // The strip is centred across the owner and 10 px from its top at scale 1.0.
    EXPECT_EQ(prompt->x(), (owner_.width() - prompt->width()) / 2);
    EXPECT_EQ(prompt->y(), 10);

    // A short text stays on one line.
    EXPECT_EQ(host.show(QStringLiteral("short text"), kPromptError)->shownText(), QStringLiteral("short text"));
}

TEST_F(PromptTest, OverLongTextWithoutBreakStaysInsideTheOwner)
{
    TopPromptHost host(&owner_, TopPromptHost::kOwnerLogin);
    // The only blank is at 4, far before the middle at 202, so there is no break point.
    const QString unbroken = QStringLiteral("head ") + QString(QLatin1Char('x')).repeated(400);
    CDlgTopPrompt* prompt = host.show(unbroken, kPromptError);
    EXPECT_EQ(prompt->shownText(), unbroken) << "no blank after the middle: one line";
    EXPECT_LE(prompt->x() + prompt->width(), owner_.width());
    EXPECT_GE(prompt->x(), 0);
    // The text wraps inside the strip and the strip is tall enough for it.
    const auto* label = prompt->findChild<CVCenterStatic*>(QStringLiteral("control-1083"));
    ASSERT_NE(label, nullptr);
    // This is the height the unbroken text needs when word-wrapped at the label's width; the 1 <<
    // 20 high rectangle keeps that height from being clipped.
    const QRect needed = QFontMetrics(label->font())
                             .boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, unbroken);
    EXPECT_GE(label->height(), needed.height());
    EXPECT_LE(label->geometry().right(), prompt->width());
}

TEST_F(PromptTest, SideClearanceKeepsTheStripOffTheOwnersSides)
{
    TopPromptHost host(&owner_, TopPromptHost::kOwnerLogin);
    // Clearing 150 px on each side of the 600 px owner leaves 300 px for the strip.
    const int clearance = 150;
    const QString text = QStringLiteral("1001 Incorrect user name or password");
    CDlgTopPrompt* prompt = host.show(text, kPromptError);
    // Narrower than two thirds of the owner: one line while nothing is cleared.
    ASSERT_LT(QFontMetrics(prompt->font()).horizontalAdvance(text) * 3, owner_.width() * 2);
    ASSERT_EQ(prompt->shownText(), text);
    // The uncleared strip is wider than the 300 px left between the clearances, so the clearance
    // has to force a break.
    ASSERT_GT(prompt->width(), owner_.width() - 2 * clearance) << "the text must not fit the cleared area";

    const auto expectClear = [&](CDlgTopPrompt* strip) {
        EXPECT_GE(strip->x(), clearance);
        EXPECT_LE(strip->x() + strip->width(), owner_.width() - clearance);
        const QStringList lines = strip->shownText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << "broken once, after its middle";
        EXPECT_EQ(lines[0] + lines[1], text);
        // The text has 36 characters, so its middle is 18, and its blanks are at 4, 14, 19, 24 and
        // 27. The break comes after the blank at 19, giving "1001 Incorrect user " and "name or
        // password".
        EXPECT_GE(lines[0].size(), text.size() / 2);
        const auto* label = strip->findChild<CVCenterStatic*>(QStringLiteral("control-1083"));
        ASSERT_NE(label, nullptr);
        // The accessible name keeps the text as it was written, without the inserted newline.
        EXPECT_EQ(label->accessibleName(), text) << "read as written, without the break";
    };
    host.setSideClearance(clearance);  // the open strip follows
    expectClear(prompt);
    expectClear(host.show(text, kPromptError));  // and every later one
}

TEST_F(PromptTest, EmptyTextShowsAStripWithItsIcon)
{
    TopPromptHost host(&owner_, TopPromptHost::kOwnerLogin);
    // An empty QString still gives a visible strip of non-zero size, and the warning kind keeps
    // its icon.
    CDlgTopPrompt* prompt = host.show(QString(), kPromptWarning);
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(prompt->hasIcon());
    EXPECT_GT(prompt->width(), 0);
    EXPECT_GT(prompt->height(), 0);
    EXPECT_LE(prompt->width(), owner_.width());
}

TEST_F(PromptTest, StopPromptTexts)
{
    // The stop form uses text 238 as a format filled with the fixed argument, while the quit form
    // shows text 1244 as it stands.
    CDlgStopPrompt stop(CDlgStopPrompt::kFormStop, &owner_);
    EXPECT_EQ(stop.textControl(CDlgStopPrompt::kTextId)->text(),
              QString::fromStdString(format(numberedText(238)->c_str(), "KVT PEXLIN")));
    EXPECT_EQ(stop.button(kCommandOk)->text(), text(354));
    EXPECT_EQ(stop.button(kCommandCancel)->text(), text(355));
    CDlgStopPrompt quit(CDlgStopPrompt::kFormQuit, &owner_);
    EXPECT_EQ(quit.textControl(CDlgStopPrompt::kTextId)->text(), text(1244));
}

TEST_F(PromptTest, RepairOfferTextByCode)
{
    struct Case {
        uint32_t code;
        bool windows6;
        std::string expected;
    };
    // Codes 12031, 13 and 4320 each pick their own text, and for 4320 the windows6 flag chooses
    // between two. A code that is not listed, such as 1062, gets text 1121 formatted with that
    // code.
    for (const Case& c : {Case{12031, false, *numberedText(1376)}, Case{13, false, *numberedText(1610)},
                          Case{4320, false, *numberedText(1644)}, Case{4320, true, *numberedText(1645)},
                          Case{1062, false, format(numberedText(1121)->c_str(), 1062u)}}) {
        EXPECT_EQ(repairOfferText(c.code, c.windows6), c.expected) << c.code;
    }
    CDlgFixAuto offer(13, &owner_);
    EXPECT_EQ(offer.button(kCommandCancel)->text(), text(192));
}

// Internet settings whose steps can fail; remembers what was written.
class FakeInternetSettings final : public platform::InternetSettings {
public:
    // A non-zero value makes that step fail and return it; 0 lets the step succeed.
    uint32_t openError = 0, readError = 0, writeError = 0;
    uint32_t mask = 0x80;  // SSL 3 only
    // Set only by a write that succeeds, so nullopt shows that nothing was written.
    std::optional<uint32_t> written;
    uint32_t open() override { return openError; }
    uint32_t readSecureProtocols(uint32_t& out) override
    {
        out = mask;
        return readError;
    }
    uint32_t writeSecureProtocols(uint32_t value) override
    {
        if (writeError)
            return writeError;
        written = value;
        return 0;
    }
    uint32_t readProxyEnable(uint32_t& enabled) override
    {
        // The proxy is always reported as off.
        enabled = 0;
        return 0;
    }
};

TEST(TlsRepairTest, WritesTheBitOnlyWhenItIsMissing)
{
    struct Case {
        uint32_t openError, readError, writeError, mask;
        bool result;
        std::optional<uint32_t> written;
    };
    // 0xA0 lacks bit 0x800, so it is written back as 0xA0 | 0x800 = 0x8A0 and the call returns
    // true. 0xA80 already has the bit, so nothing is written and the call returns false. A failing
    // open, read or write each give false with nothing recorded.
    for (const Case& c : {Case{0, 0, 0, 0xA0, true, 0x8A0u}, Case{0, 0, 0, 0xA80, false, std::nullopt},
                          Case{2, 0, 0, 0xA0, false, std::nullopt}, Case{0, 2, 0, 0xA0, false, std::nullopt},
                          Case{0, 0, 5, 0xA0, false, std::nullopt}}) {
        FakeInternetSettings settings;
        settings.openError = c.openError;
        settings.readError = c.readError;
        settings.writeError = c.writeError;
        settings.mask = c.mask;
        EXPECT_EQ(enableTls12(settings), c.result) << c.mask << " " << c.openError << c.readError << c.writeError;
        EXPECT_EQ(settings.written, c.written);
    }
    // This host's stack always offers TLS 1.2: nothing to repair.
    EXPECT_FALSE(enableTls12(platform::internetSettings()));
}

TEST_F(PromptTest, RepairOfferRunsTheTlsRepairOnOkOnlyForItsCode)
{
    FakeInternetSettings settings;
    // The dialog is handed the settings to act on, so the fake sees what the repair writes.
    CDlgFixAuto tls(CDlgFixAuto::kCodeTls, &owner_, settings);
    tls.show();
    tls.button(kCommandOk)->click();
    EXPECT_EQ(tls.result(), QDialog::Accepted);
    EXPECT_TRUE(tls.repairDone());
    // The fake's default mask 0x80 gains bit 0x800, which gives 0x880.
    EXPECT_EQ(settings.written, 0x880u);

    FakeInternetSettings untouched;
    // For any other code, OK still accepts the dialog but no repair runs.
    CDlgFixAuto other(13, &owner_, untouched);
    other.show();
    other.button(kCommandOk)->click();
    EXPECT_EQ(other.result(), QDialog::Accepted);
    EXPECT_FALSE(other.repairDone());
    EXPECT_FALSE(untouched.written.has_value());

    FakeInternetSettings cancelled;
    CDlgFixAuto declined(CDlgFixAuto::kCodeTls, &owner_, cancelled);
    declined.show();
    // Cancel rejects the dialog without touching the settings.
    declined.button(kCommandCancel)->click();
    EXPECT_EQ(declined.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.written.has_value());
}

TEST_F(PromptTest, CheckResultLinesFollowTheFlags)
{
    struct Case {
        uint32_t flags;
        bool network, orch;
        uint32_t networkString, orchString;
    };
    // Flag value 1 switches the network line from text 229 to 227, and flag value 16 switches the
    // orchestrator line from 231 to 228. 17 sets both.
    for (const Case& c : {Case{0, false, false, 229, 231}, Case{1, true, false, 227, 231},
                          Case{16, false, true, 229, 228}, Case{17, true, true, 227, 228}}) {
        auto* dialog = new CCheckResultDlg(c.flags, &owner_);
        EXPECT_EQ(dialog->networkOk(), c.network);
        EXPECT_EQ(dialog->orchestratorOk(), c.orch);
        EXPECT_EQ(dialog->textControl(CCheckResultDlg::kNetworkTextId)->text(), text(c.networkString));
        EXPECT_EQ(dialog->textControl(CCheckResultDlg::kOrchTextId)->text(), text(c.orchString));
        EXPECT_EQ(dialog->textControl(CCheckResultDlg::kTitleId)->text(), text(578));
        // At scale 1.0 the dialog sits at (183, 10) inside the owner as a child widget, not a
        // separate window.
        EXPECT_EQ(dialog->pos(), QPoint(183, 10));
        EXPECT_FALSE(dialog->isWindow());
        // Deleted each round so the dialogs do not pile up under the owner.
        delete dialog;
    }
}

TEST_F(PromptTest, DeviceBindingNoticeCopiesAccountAndDevice)
{
    CDlgDeviceBindShow notice(QStringLiteral("alice"), QStringLiteral("DEV-42"), &owner_);
    EXPECT_EQ(notice.textControl(CDlgDeviceBindShow::kNoticeId)->text(), text(1317));
    // Each line is its label text followed by ": " and the value.
    EXPECT_EQ(notice.textControl(CDlgDeviceBindShow::kDeviceId)->text(), text(1318) + QStringLiteral(": DEV-42"));
    EXPECT_EQ(notice.textControl(CDlgDeviceBindShow::kUserId)->text(), text(164) + QStringLiteral(": alice"));
    EXPECT_EQ(notice.button(kCommandOk)->text(), text(1319));
    EXPECT_EQ(notice.button(kCommandCancel)->text(), text(192));

    notice.show();
    // This writer reports a failure at the Open step with code 1418, standing in for the real
    // clipboard.
    notice.setClipboardWriter([](const QString&) { return ClipboardResult{ClipboardStep::Open, 1418}; });
    notice.button(kCommandOk)->click();
    EXPECT_TRUE(notice.isVisible()) << "a clipboard failure keeps the notice open";
    // The failed copy leaves the result at 0 instead of accepting.
    EXPECT_EQ(notice.result(), 0);

    notice.setClipboardWriter(putTextOnClipboard);
    notice.button(kCommandOk)->click();
    EXPECT_EQ(notice.result(), QDialog::Accepted);
    // Account then device, each followed by CRLF.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alice\r\nDEV-42\r\n"));
}

TEST_F(PromptTest, VersionLowIgnoresEscapeButOtherPromptsDoNot)
{
    CDlgVersionLow low(QStringLiteral("Please upgrade"), &owner_);
    EXPECT_EQ(low.textControl(CDlgVersionLow::kTextId)->text(), QStringLiteral("Please upgrade"));
    EXPECT_EQ(low.button(kCommandOk)->text(), text(1370));
    low.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key press synchronously, so the check below sees its effect.
    QCoreApplication::sendEvent(&low, &escape);
    EXPECT_TRUE(low.isVisible());
    // Escape neither closes this dialog nor sets a result; only the close caption button rejects
    // it.
    EXPECT_EQ(low.result(), 0);
    low.captionButton(kCaptionClose)->click();
    EXPECT_EQ(low.result(), QDialog::Rejected);

    CDlgStopPrompt stop(CDlgStopPrompt::kFormQuit, &owner_);
    stop.show();
    QKeyEvent escapeAgain(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&stop, &escapeAgain);
    // The stop prompt, by contrast, closes on Escape.
    EXPECT_FALSE(stop.isVisible());
}

TEST_F(PromptTest, NoticesWithFixedTexts)
{
    CDlgChangePassSure changed(&owner_);
    EXPECT_EQ(changed.textControl(CDlgChangePassSure::kTextId)->text(), text(1247));
    EXPECT_EQ(changed.button(kCommandOk)->text(), text(576));
    // The password notice can be left only through OK; the bind instruction has no OK and is
    // closed from its caption.
    EXPECT_EQ(changed.captionButton(kCaptionClose), nullptr);

    CDlgBindInstruction instruction(&owner_);
    EXPECT_EQ(instruction.textControl(CDlgBindInstruction::kTitleId)->text(), text(1324));
    EXPECT_EQ(instruction.textControl(CDlgBindInstruction::kTextId)->text(), text(1325));
    EXPECT_EQ(instruction.button(kCommandOk), nullptr);
    EXPECT_NE(instruction.captionButton(kCaptionClose), nullptr);
}

}  // namespace
