// Asynchronous approval: the login names a request ID and a poll address;
// polls answer "pending" as often as the scenario says, then approve or
// refuse; an approved ID brings a token in a second login, once.
#include "tests/orchsim/orchsim_fixture.h"

namespace vt::test {
namespace {

class OrchsimApproval : public OrchsimTest {
protected:
    void SetUp() override
    {
        OrchsimTest::SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
            "ann":{"password":"pw","secondFactor":"approval",
                   "approval":{"pendingPolls":2,"outcome":"approve","interval":2,"times":3}},
            "rex":{"password":"pw","secondFactor":"approval","approval":{"pendingPolls":0,"outcome":"refuse"}},
            "nat":{"password":"pw","secondFactor":"approval","approval":{"outcome":"never"}}}}}})"))
            << orchsim().lastError();
    }

    // The login's reply, which must ask for polling.
    Json start(const std::string& user)
    {
        const HttpReply reply = login(plainLogin(user, "pw"));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }

    // One poll as the client makes it: an empty JSON body and three header lines.
    HttpReply poll(const std::string& url, const std::string& customerId = "10001")
    {
        EXPECT_EQ(url.rfind(orchsim().baseUrl(), 0), 0u) << url;
        return post(url.substr(orchsim().baseUrl().size()), "",
                    {{"type", "windows"}, {"customerId", customerId}, {"sn", "SN-1"}});
    }
};

TEST_F(OrchsimApproval, PendingThenApprovedThenOneLoginWithTheRequestId)
{
    const Json started = start("ann");
    EXPECT_FALSE(started.contains("X-DV-AUTH-HEADER"));
    const std::string id = started.value("requestIdForPoll", "");
    const std::string url = started.value("authResultCheckUrl", "");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(started.value("authResultCheckInterval", 0), 2);
    EXPECT_EQ(started.value("authResultCheckTimes", 0), 3);

    // Too early: not approved yet.
    EXPECT_EQ(login(plainLogin("ann", "pw", 10001, id)).json().value("code", 0), 1010);

    for (int i = 0; i < 2; ++i) {
        const HttpReply pending = poll(url);
        ASSERT_EQ(pending.status, 200);
        EXPECT_EQ(pending.json().value("resultCode", -1), 1);
    }
    const HttpReply approved = poll(url);
    ASSERT_EQ(approved.status, 200);
    EXPECT_EQ(approved.json().value("resultCode", -1), 0);

    // The wrong password still fails with an approved ID.
    EXPECT_EQ(login(plainLogin("ann", "wrong", 10001, id)).status, 401);
    const HttpReply granted = login(plainLogin("ann", "pw", 10001, id));
    ASSERT_EQ(granted.status, 200) << granted.body;
    EXPECT_FALSE(granted.json().value("X-DV-AUTH-HEADER", "").empty());

    const HttpReply reused = login(plainLogin("ann", "pw", 10001, id));
    EXPECT_EQ(reused.status, 403);
    EXPECT_EQ(reused.json().value("code", 0), 1010);
}

TEST_F(OrchsimApproval, RefusalIsAnExplainedFailure)
{
    const Json started = start("rex");
    const HttpReply refused = poll(started.value("authResultCheckUrl", ""));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json().value("code", 0), 1009);
    EXPECT_FALSE(refused.json().value("message", "").empty());
    EXPECT_EQ(login(plainLogin("rex", "pw", 10001, started.value("requestIdForPoll", ""))).status, 403);
}

TEST_F(OrchsimApproval, NeverApprovedStaysPending)
{
    const std::string url = start("nat").value("authResultCheckUrl", "");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(poll(url).json().value("resultCode", -1), 1);
}

TEST_F(OrchsimApproval, PollsForUnknownRequestsOrAnotherCustomerAreRefused)
{
    const std::string url = start("ann").value("authResultCheckUrl", "");
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"acme":{"id":20002}}})"));
    EXPECT_EQ(poll(url, "20002").status, 404);
    EXPECT_EQ(poll(url, "555").status, 403);
    EXPECT_EQ(poll(orchsim().url("/api/mobile/v2/auth/check/0123")).status, 404);
    // The refused polls did not count: two pendings are still due.
    EXPECT_EQ(poll(url).json().value("resultCode", -1), 1);
}

} // namespace
} // namespace vt::test
