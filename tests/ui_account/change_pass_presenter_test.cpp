// The forced change page's rules: what the typed passwords show, when the
// submit button works, and what each result of the change does.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/account_messages.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "tests/support/memory_hive.h"
#include "ui/account/change_pass_presenter.h"

namespace vt::test {
namespace {

using ui::ChangePassPresenter;

// Records every call the presenter makes on its view. submitEnabled starts true, so a test sees
// the presenter actively turn the button off.
struct RecordingChangeView final : ui::ChangePassView {
    void showRuleMessage(const std::string& text) override { message = text; }
    void setSubmitEnabled(bool enabled) override { submitEnabled = enabled; }
    void clearFields() override { ++cleared; }
    void prompt(const std::string& text, int kind) override { prompts.emplace_back(text, kind); }
    void closePrompt() override {}
    void showChangedDialog() override { ++dialogs; }
    void leave(bool changed) override { left.push_back(changed); }

    std::string message;
    bool submitEnabled = true;
    int cleared = 0;
    int dialogs = 0;
    std::vector<std::pair<std::string, int>> prompts;
    std::vector<bool> left;
};

// A missing number gives "?", so it never matches an expected empty message.
std::string numbered(uint32_t number) { return numberedText(number).value_or("?"); }

class ChangePassPresenterTest : public ::testing::Test {
protected:
    // Loads the string tables from the source tree in English, so numbered texts match what the
    // presenter shows. One rule and the mismatch text are installed globally, and TearDown clears
    // them again.
    void SetUp() override
    {
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        PasswordRules rules;
        rules.confirmDiffers = "The two passwords differ";
        rules.rules = {{"^.{8,}$", "At least 8 characters"}};
        SetPasswordRules(rules);
        presenter_.start("10001", "https://orch.example/api/mobile/v2/auth");
    }
    void TearDown() override { SetPasswordRules({}); }

    // Settings writes go to this in-memory hive for the duration of the test. hive_ is declared
    // first, so it exists before scopedHive_ uses it.
    MemoryHive hive_;
    ScopedHive scopedHive_{hive_};
    RecordingChangeView view_;
    std::vector<PasswordChange> started_;
    bool canStart_ = true;
    // The start callback records each PasswordChange and returns canStart_. Setting that to false
    // acts like a change that could not be started.
    ChangePassPresenter presenter_{view_, [this](PasswordChange change) {
                                       started_.push_back(change);
                                       return canStart_;
                                   }};
};

TEST_F(ChangePassPresenterTest, TheMessageAndTheButtonFollowWhatIsTyped)
{
    struct Case {
        const char* name;
        std::string oldPassword, newPassword, confirmation;
        std::string message;
        bool enabled;
    };
    // The message is that of the first failing check. A missing old password shows no message but
    // still keeps the button off.
    const Case cases[] = {
        {"nothing typed", "", "", "", "", false},
        {"a short new password", "Old-pass1", "short", "", "At least 8 characters", false},
        {"a confirmation that differs", "Old-pass1", "New-pass22", "New-pass2", "The two passwords differ", false},
        {"old password missing", "", "New-pass22", "New-pass22", "", false},
        {"all good", "Old-pass1", "New-pass22", "New-pass22", "", true},
    };
    for (const Case& c : cases) {
        presenter_.onFieldsChanged(c.oldPassword, c.newPassword, c.confirmation);
        EXPECT_EQ(view_.message, c.message) << c.name;
        EXPECT_EQ(view_.submitEnabled, c.enabled) << c.name;
    }

    // Without rules only the length (string 573) and the confirmation (1411) count.
    SetPasswordRules({});
    presenter_.start("10001", "https://orch.example/api/mobile/v2/auth");
    // With no rules, a 65-character password gives string 573. "abc" passes the length check, so
    // only the mismatch is reported, with 1411.
    presenter_.onFieldsChanged("Old-pass1", std::string(65, 'a'), "");
    EXPECT_EQ(view_.message, numbered(573));
    presenter_.onFieldsChanged("Old-pass1", "abc", "abd");
    EXPECT_EQ(view_.message, numbered(1411));
    EXPECT_FALSE(view_.submitEnabled);
}

TEST_F(ChangePassPresenterTest, SubmitStartsOneChangeWithWhatWasTyped)
{
    // Before the fields pass, a submit starts nothing.
    presenter_.onSubmit();
    EXPECT_TRUE(started_.empty());  // the fields do not pass yet

    presenter_.onFieldsChanged("Old-pass1", "New-pass22", "New-pass22");
    presenter_.onSubmit();
    // The second submit arrives while the first is busy, so only one change is recorded.
    presenter_.onSubmit();  // still running: nothing more
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].oldPassword, "Old-pass1");
    EXPECT_EQ(started_[0].newPassword, "New-pass22");
    EXPECT_EQ(started_[0].customerId, "10001");
    EXPECT_TRUE(presenter_.busy());
    EXPECT_FALSE(view_.submitEnabled);

    // A refusal ends the run; the button works again.
    presenter_.onResult(1014, std::string("1014 The old password is incorrect"));
    // The refusal's own text is shown as a kind-0 prompt, and the button turns back on.
    EXPECT_EQ(view_.prompts.back(), std::make_pair(std::string("1014 The old password is incorrect"), 0));
    EXPECT_TRUE(view_.submitEnabled);

    // A change that cannot start shows string 1256 and leaves the button usable.
    canStart_ = false;
    presenter_.onSubmit();
    EXPECT_EQ(view_.prompts.back().first, numbered(1256));
    EXPECT_TRUE(view_.submitEnabled);
}

TEST_F(ChangePassPresenterTest, SuccessForgetsTheStoredPasswordAndTokenAndLeavesForTheLogin)
{
    settings().writeProtectedString("Password", "*********");
    settings().writeProtectedString("AuthToken", "token");
    presenter_.onFieldsChanged("Old-pass1", "New-pass22", "New-pass22");
    presenter_.onSubmit();
    // Code 0 with no text counts as success. Both protected values are emptied, one dialog is
    // shown, leave(true) is called and no prompt appears.
    presenter_.onResult(0, std::nullopt);
    EXPECT_EQ(settings().readProtectedString("Password"), "");
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    EXPECT_EQ(view_.dialogs, 1);
    EXPECT_EQ(view_.left, (std::vector<bool>{true}));
    EXPECT_TRUE(view_.prompts.empty());
}

TEST_F(ChangePassPresenterTest, EachFailureShowsItsText)
{
    struct Case {
        int64_t code;
        std::optional<std::string> text;
        std::string shown;
        bool leaves;
    };
    // Code 401 leaves with false. Three transport codes map to fixed strings. kChangeNoToken fills
    // string 410 with its own number. A text handed over is shown as given.
    const Case cases[] = {
        {401, std::nullopt, numbered(221), true},
        {12007, std::nullopt, numbered(1364), false},
        {12002, std::nullopt, numbered(1352), false},
        {12029, std::nullopt, numbered(223), false},
        {kChangeNoToken, std::nullopt, format(numbered(410).c_str(), static_cast<int>(kChangeNoToken)), false},
        {406, std::string("At least 8 characters"), "At least 8 characters", false},
    };
    for (const Case& c : cases) {
        // left is cleared each round, so only this result's leave calls are compared;
        // prompts.back() is this result's prompt.
        view_.left.clear();
        presenter_.onResult(c.code, c.text);
        EXPECT_EQ(view_.prompts.back(), std::make_pair(c.shown, 0)) << c.code;
        EXPECT_EQ(view_.left, c.leaves ? std::vector<bool>{false} : std::vector<bool>{}) << c.code;
    }
}

}  // namespace
}  // namespace vt::test
