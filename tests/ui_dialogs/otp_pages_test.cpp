// The authenticator pages on the offscreen platform: the binding page's QR
// code, rendered to a PNG, decodes with zbarimg to exactly the otpauth
// address (also at the longest labels), the copy buttons, the recovery
// dialog's rules and the recovery-code dialog shown once.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QTimer>

#include "auth/otp_binding.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "platform/hive.h"
#include "tests/support/child_process.h"
#include "tests/support/memory_hive.h"
#include "tests/support/temp_folder.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/dialogs/otp_bind_page.h"
#include "ui/dialogs/otp_presenters.h"
#include "ui/dialogs/otp_recover_dialog.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Checks the authenticator pages on the offscreen platform, with an in-memory hive, the English
// string tables and the skin scale pinned to 1.0, all set before each test and undone after. The
// QR test draws the binding page, saves it as a PNG and reads it back with zbarimg, so the pixels
// themselves must carry the address built by BuildOtpAuthAddress. Clipboard writes and prompts are
// caught by injecting a writer and connecting to the page's signals. Recovery rules are checked
// through the presenter functions directly, then through one dialog that refuses a code and one
// that shows stored codes. repeat joins count copies of piece, giving an empty string for count 0.
std::string repeat(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

class OtpPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory hive replaces the platform store. TearDown detaches it before the fixture
        // member is destroyed.
        platform::setHive(&hive_);
        // Strings are loaded from the source tree so that numbered texts resolve.
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        setSkinScaleOverride(1.0);
    }
    void TearDown() override
    {
        setSkinScaleOverride(0);
        platform::setHive(nullptr);
    }

    // What zbarimg reads in the page as drawn.
    std::string decodePage(CDlgSubOtpBind& page)
    {
        // Each call overwrites the same file.
        const std::filesystem::path file = folder_.path() / "page.png";
        // grab renders the page as laid out, so the QR area's placement is part of what gets
        // decoded. Each failure returns a text in angle brackets, which cannot equal an address
        // and shows the cause in the failed expectation.
        if (!page.grab().toImage().save(QString::fromStdString(file.string()), "PNG"))
            return "<not saved>";
        test::ChildProcess zbar;
        test::ChildProcess::Options options;
        options.errors = folder_.path() / "zbarimg.err";  // its D-Bus complaints stay apart
        // --raw prints only the decoded data, and --quiet drops zbarimg's summary lines.
        if (!zbar.start({"/usr/bin/zbarimg", "--quiet", "--raw", file.string()}, options))
            return "<zbarimg did not start>";
        const std::optional<int> status = zbar.waitExit();
        // An empty optional, meaning no exit status, is shown as exit -1.
        if (status != 0)
            return "<zbarimg exit " + std::to_string(status.value_or(-1)) + ">";
        std::string text = zbar.output();
        // Only one trailing newline is stripped, the one zbarimg prints after the data.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    // Declared first among the members, so the application exists before any widget a test builds.
    QApplication& app_ = test::qtApp();
    test::MemoryHive hive_;
    test::TempFolder folder_;
};

struct QrCase {
    std::string account, secret, customer;
};

TEST_F(OtpPages, TheDrawnQrCodeDecodesToTheAddress)
{
    const std::string secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
    for (const QrCase& c : {QrCase{"tom", secret, "10001"},
                            // The longest labels the rule lets through: Latin-1
                            // letters weigh 3 and escape to six bytes each.
                            QrCase{repeat("\xC3\xA9", 60), secret, repeat("\xC3\xA9", 60)},
                            QrCase{repeat("\xE7\x94\xA8", 30) + "@corp.example", secret, "Acme & Sons, Ltd."},
                            // A numeric customer ID is never shortened.
                            QrCase{repeat("w", 200), secret, repeat("9", 120)}}) {
        CDlgSubOtpBind page;
        // A fixed size keeps the QR area's space, and so its module size, the same in every case.
        page.resize(300, 320);
        page.start(c.account, c.secret, c.customer);
        const std::string address = BuildOtpAuthAddress(c.account, c.secret, c.customer);
        EXPECT_EQ(page.presenter().address(), address);
        // A symbol size of 0 means encoding failed, which none of these cases may hit.
        ASSERT_GT(page.qrArea()->symbol().size, 0) << address;
        EXPECT_EQ(decodePage(page), address);
    }
}

TEST(OtpQr, SymbolPlacementAndEncoding)
{
    // Whole-pixel modules, horizontally centred, at the bottom.
    const QrPlacement place = PlaceQrSymbol(128, 140, 29);
    // 29 modules in a 128 by 140 area: the smaller side, 128, divided by 29 rounds down to 4
    // pixels a module. The side is 29 × 4 = 116, left is (128 − 116) / 2 = 6, and top is 140 − 116
    // = 24, so the symbol sits at the bottom.
    EXPECT_EQ(place.moduleSize, 4);
    EXPECT_EQ(place.side, 116);
    EXPECT_EQ(place.left, 6);
    EXPECT_EQ(place.top, 24);
    // Less than one whole pixel a module gives module size 0.
    EXPECT_EQ(PlaceQrSymbol(10, 10, 29).moduleSize, 0);
    // More than a version 40 symbol holds gives no symbol (and no crash).
    EXPECT_EQ(EncodeQrSymbol(repeat("\xE7\x94\xA8", 1200)).size, 0);
    // QR symbols are 17 + 4 × version modules wide, so every valid size leaves 1 after division by
    // 4.
    EXPECT_EQ(EncodeQrSymbol("otpauth://totp/tom?secret=K&issuer=DADODIRIV_1").size % 4, 1);
}

TEST_F(OtpPages, CopyButtonsAndTheirPrompt)
{
    CDlgSubOtpBind page;
    std::vector<QString> copied;
    ClipboardResult answer;
    // A default ClipboardResult counts as success; the test changes answer later to make the
    // writer fail.
    page.setClipboardWriter([&](const QString& text) {
        copied.push_back(text);
        return answer;
    });
    std::vector<QString> prompts;
    QObject::connect(&page, &CDlgSubOtpBind::promptRequested, [&](const QString& text, int) { prompts.push_back(text); });
    int next = 0, back = 0;
    QObject::connect(&page, &CDlgSubOtpBind::nextRequested, [&] { ++next; });
    QObject::connect(&page, &CDlgSubOtpBind::backRequested, [&] { ++back; });
    // The 60-letter account name lets the first copy show that the full name is copied.
    page.start(repeat("a", 60), "JBSWY3DPEHPK3PXP", "10001");

    // The unshortened account name and the secret are copied.
    page.button(CDlgSubOtpBind::kCmdCopyAccount)->click();
    page.button(CDlgSubOtpBind::kCmdCopyKey)->click();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].toStdString(), repeat("a", 60));
    EXPECT_EQ(copied[1].toStdString(), "JBSWY3DPEHPK3PXP");
    // Each successful copy asks for the same numbered prompt, 1347.
    EXPECT_EQ(prompts, std::vector<QString>(2, QString::fromStdString(NumberedText(1347))));
    // A failure at the Open step must raise no prompt.
    answer.failed = ClipboardStep::Open;
    page.button(CDlgSubOtpBind::kCmdCopyKey)->click();
    EXPECT_EQ(prompts.size(), 2u);  // a failure is only logged

    page.button(CDlgSubOtpBind::kCmdNext)->click();
    page.button(CDlgSubOtpBind::kCmdBack)->click();
    EXPECT_EQ(next, 1);
    EXPECT_EQ(back, 1);
    // Every command button, and the QR area below, must have an accessible name.
    for (int command : {CDlgSubOtpBind::kCmdBack, CDlgSubOtpBind::kCmdNext, CDlgSubOtpBind::kCmdCopyAccount,
                        CDlgSubOtpBind::kCmdCopyKey, CDlgSubOtpBind::kCmdInstruction})
        EXPECT_FALSE(page.button(command)->accessibleName().isEmpty()) << command;
    EXPECT_FALSE(page.qrArea()->accessibleName().isEmpty());

    // reset clears both the presenter's secret and the drawn symbol.
    page.reset();
    EXPECT_TRUE(page.presenter().secret().empty());
    EXPECT_EQ(page.qrArea()->symbol().size, 0);
}

TEST_F(OtpPages, RecoveryCodeChecksAndResultTexts)
{
    struct Typed {
        std::string text;
        uint32_t refusal;
    };
    // Empty or whitespace-only text is refused with 1348. Fifteen or seventeen characters are
    // refused with 1350, as is a hyphen within sixteen characters. Sixteen letters and digits with
    // spaces around them are accepted.
    for (const Typed& t : {Typed{"", 1348}, Typed{" \t", 1348}, Typed{repeat("A", 15), 1350},
                           Typed{repeat("A", 17), 1350}, Typed{"AAAABBBB-CCC1234", 1350}, Typed{" AAAABBBBCCCC1234 ", 0}}) {
        const RecoverySubmit submit = SubmitRecoveryCode(t.text);
        EXPECT_EQ(submit.refusal, t.refusal) << t.text;
        // Sending starts only when there is no refusal.
        EXPECT_EQ(submit.start, t.refusal == 0) << t.text;
    }
    // The accepted code is passed on without its surrounding spaces.
    EXPECT_EQ(SubmitRecoveryCode(" AAAABBBBCCCC1234 ").code, "AAAABBBBCCCC1234");

    // Status 0 closes the dialog.
    EXPECT_TRUE(RecoveryResult(0, std::nullopt).close);
    // 12002 maps to its numbered text and ignores any body.
    EXPECT_EQ(RecoveryResult(12002, std::string("ignored")).text, NumberedText(1352));
    EXPECT_EQ(RecoveryResult(12007, std::nullopt).text, NumberedText(1364));
    // A 403 passes the server's text through unchanged.
    EXPECT_EQ(RecoveryResult(403, std::string("1051 The recovery code is incorrect")).text,
              "1051 The recovery code is incorrect");
    // A status not handled above is shown through numbered format 410 with the status filled in.
    EXPECT_EQ(RecoveryResult(500, std::nullopt).text, NumberedTextFormat(410, 500));

    // A refused code shows its text in the owner's prompt and sends nothing.
    std::vector<QString> prompts;
    CDlgOtpRecover dialog("https://127.0.0.1:1/api/mobile/v2/auth", "token", "10001",
                          [&](const QString& text, int) { prompts.push_back(text); });
    dialog.codeBox()->setText(QString::fromStdString(repeat("A", 15)));
    // Fifteen characters is refused locally, as in the table above.
    dialog.button(kCommandOk)->click();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].toStdString(), NumberedText(1350));
    // The refusal leaves the dialog idle, with no request in flight.
    EXPECT_FALSE(dialog.busy());
    EXPECT_TRUE(dialog.isVisible() || dialog.result() != QDialog::Accepted);
}

TEST_F(OtpPages, RecoveryCodesAreShownOnceAndCopiedOnePerLine)
{
    // The list shows each code on its own line behind a prefix, with no trailing newline. The
    // clipboard form is plain codes, each ending with a newline.
    EXPECT_EQ(RecoveryCodeList("AAAABBBBCCCC1234,ZZZZYYYYXXXX9876"),
              " \xC2\xB7 AAAABBBBCCCC1234\n \xC2\xB7 ZZZZYYYYXXXX9876");
    EXPECT_EQ(RecoveryCodeClipboard("AAAABBBBCCCC1234,ZZZZYYYYXXXX9876"), "AAAABBBBCCCC1234\nZZZZYYYYXXXX9876\n");

    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    // With no stored codes the function returns false without showing anything.
    EXPECT_FALSE(showSaveOtpCodeDialog(&owner));  // nothing stored: nothing shown

    settings().writeProtectedString("OtpRecover", "AAAABBBBCCCC1234,ZZZZYYYYXXXX9876");
    std::vector<QString> copied;
    // The callback receives the dialog before it runs. The queued click on OK fires once the
    // dialog's modal loop starts.
    const bool shown = showSaveOtpCodeDialog(&owner, [&](CDlgSaveOtpCode& dialog) {
        dialog.setClipboardWriter([&](const QString& text) {
            copied.push_back(text);
            return ClipboardResult{};
        });
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.button(kCommandOk)->click(); });
    });
    EXPECT_TRUE(shown);
    // Pressing OK copies the codes once, in the clipboard form.
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].toStdString(), "AAAABBBBCCCC1234\nZZZZYYYYXXXX9876\n");
    // The stored codes are cleared after being shown, so the next call finds nothing and shows
    // nothing.
    EXPECT_EQ(settings().readProtectedString("OtpRecover"), "");
    EXPECT_FALSE(showSaveOtpCodeDialog(&owner));
}

}  // namespace
