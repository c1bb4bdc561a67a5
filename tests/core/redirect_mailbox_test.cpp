// The redirect mailbox: a redirect that arrives before the sign-on waits is
// kept for the wait, opening forgets earlier ones, a redirect stored by a
// later start of the program is read from the protected setting, and taking
// empties both places.
#include "core/redirect_mailbox.h"

#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "tests/support/memory_hive.h"

namespace vt {
namespace {

class RedirectMailboxTest : public ::testing::Test {
protected:
    void SetUp() override { mailbox_.open(); }
    test::MemoryHive hive_;
    test::ScopedHive installed_{hive_};
    RedirectMailbox mailbox_;
};

TEST_F(RedirectMailboxTest, DeliveryBeforeTheWaitIsKeptAndTakenOnce)
{
    mailbox_.deliver("com.pexlin://redirect?code=A");
    EXPECT_TRUE(mailbox_.arrived().wait(0));
    EXPECT_EQ(mailbox_.take(), "com.pexlin://redirect?code=A");
    EXPECT_EQ(mailbox_.take(), "");
    EXPECT_FALSE(mailbox_.arrived().wait(0));
}

TEST_F(RedirectMailboxTest, OpenForgetsEarlierRedirectsAndWakeUps)
{
    mailbox_.deliver("com.pexlin://redirect?code=old");
    settings().writeProtectedString("OauthBrowerRet", "com.pexlin://redirect?code=stored");
    mailbox_.open();
    EXPECT_FALSE(mailbox_.arrived().wait(0));
    EXPECT_EQ(mailbox_.take(), "");
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "");
}

TEST_F(RedirectMailboxTest, ALaterStartsRedirectComesFromTheSettingWhichIsThenEmptied)
{
    settings().writeProtectedString("OauthBrowerRet", "com.pexlin://redirect?code=B");
    mailbox_.wake();
    EXPECT_TRUE(mailbox_.arrived().wait(0));
    EXPECT_EQ(mailbox_.take(), "com.pexlin://redirect?code=B");
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "");

    // One delivered in this process wins over a stored one; both are emptied.
    settings().writeProtectedString("OauthBrowerRet", "com.pexlin://redirect?code=C");
    mailbox_.deliver("com.pexlin://redirect?code=D");
    EXPECT_EQ(mailbox_.take(), "com.pexlin://redirect?code=D");
    EXPECT_EQ(mailbox_.take(), "");
}

}  // namespace
}  // namespace vt
