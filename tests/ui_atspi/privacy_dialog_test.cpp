// The privacy policy dialog of the real program, as a screen reader meets
// it before the first login: its texts, links and buttons by role and name;
// "Accept" saves the acceptance and leaves the login window usable;
// "Refuse" ends the program.
#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

const Wanted kPrivacyDialog{ATSPI_ROLE_DIALOG, "KVT PEXLIN Privacy Policy"};
const Wanted kPolicyHeading{ATSPI_ROLE_LABEL, "The privacy policy has been updated"};
const Wanted kPolicyLink{ATSPI_ROLE_LINK, "Privacy Policy"};
const Wanted kAgreementLink{ATSPI_ROLE_LINK, "User Agreement"};
const Wanted kAccept{ATSPI_ROLE_PUSH_BUTTON, "Accept"};
const Wanted kRefuse{ATSPI_ROLE_PUSH_BUTTON, "Refuse"};
const Wanted kCustomerBox{ATSPI_ROLE_TEXT, "Customer ID"};

class PrivacyDialogOnDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        // A user who has not accepted the policy yet.
        ASSERT_TRUE(vt::settings().writeInt("AgreePrivacyPolicy", 0));
        ASSERT_TRUE(client_.start());
        ASSERT_TRUE(findShowing(client_.application(), kPrivacyDialog, dialog_)) << client_.output();
    }

    ClientOnDesktop client_;
    Accessible dialog_;
};

TEST_F(PrivacyDialogOnDesktop, ReadableAndAcceptedItSavesAndTheLoginGoesOn)
{
    Accessible found;
    for (const Wanted& wanted : {kPolicyHeading, kPolicyLink, kAgreementLink, kRefuse})
        EXPECT_TRUE(findShowing(dialog_, wanted, found));
    Accessible accept;
    ASSERT_TRUE(findShowing(dialog_, kAccept, accept));
    ASSERT_TRUE(press(accept));
    ASSERT_TRUE(waitUntilGone(client_.application(), kPrivacyDialog));
    EXPECT_EQ(vt::settings().readInt("AgreePrivacyPolicy", 0), 1);
    EXPECT_FALSE(vt::settings().readProtectedString("PrivacyVersion").empty());
    Accessible box;
    EXPECT_TRUE(findShowing(client_.application(), kCustomerBox, box)) << client_.output();
}

TEST_F(PrivacyDialogOnDesktop, RefusedItEndsTheProgram)
{
    Accessible refuse;
    ASSERT_TRUE(findShowing(dialog_, kRefuse, refuse));
    ASSERT_TRUE(press(refuse));
    const std::optional<int> status = client_.process().waitExit();
    ASSERT_TRUE(status.has_value()) << "the program still runs after Refuse";
    EXPECT_EQ(*status, 0) << client_.output();
    EXPECT_EQ(vt::settings().readInt("AgreePrivacyPolicy", 0), 0);
}

}  // namespace
