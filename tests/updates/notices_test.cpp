// Maintenance notices and the privacy policy version against the real
// orchsim on loopback.
#include <gtest/gtest.h>

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "platform/thread.h"
#include "tests/support/virtual_clock.h"
#include "tests/updates/updates_test_env.h"
#include "updates/notices.h"
#include "updates/privacy.h"

namespace vt {
namespace {

class NoticesTest : public test::OrchsimUpdatesTest {
protected:
    // The base SetUp resets orchsim first. AuthUrl then points the client at this orchsim, because
    // QueryNotice takes no URL of its own.
    void SetUp() override
    {
        test::OrchsimUpdatesTest::SetUp();
        settings().writeProtectedString("AuthUrl", orchsim().authUrl());
    }
    void setNotice(const std::string& noticeJson)
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"notice":)" + noticeJson + "}}}"))
            << orchsim().lastError();
    }
};

TEST_F(NoticesTest, NoticeFieldsAndTheRequest)
{
    // Titles and messages come in _en and _zh pairs. The environment's English UI selects the _en
    // ones.
    setNotice(R"({"id":"n1","type":"upgrade","template":"custom","title_en":"Works","message_en":"Soon",
        "title_zh":"维护","message_zh":"即将","startTime":1700000000000,"endTime":1700003600000,
        "currentTime":1699990000000,"state":"pending","noticeTime":15})");
    const NoticeQuery q = QueryNotice("10001", "SERIAL-1");
    EXPECT_TRUE(q.found);
    EXPECT_TRUE(q.queried);
    const OrchNotice n = LastNotice();
    EXPECT_EQ(n.customerId, "10001");
    EXPECT_EQ(n.serial, "SERIAL-1");
    EXPECT_EQ(n.id, "n1");
    EXPECT_EQ(n.type, "upgrade");
    EXPECT_EQ(n.templ, "custom");
    EXPECT_EQ(n.title, "Works");
    EXPECT_EQ(n.message, "Soon");
    EXPECT_EQ(n.startTime, 1700000000000);
    EXPECT_EQ(n.endTime, 1700003600000);
    EXPECT_EQ(n.currentTime, 1699990000000);
    EXPECT_EQ(n.state, "pending");
    // noticeTime becomes the query interval in minutes and is also persisted as QueryNoteInterval.
    EXPECT_EQ(NoticeQueryInterval(), 15u);
    EXPECT_EQ(settings().readInt("QueryNoteInterval", 0), 15);

    const auto sent = requestsTo("/api/mobile/v2/upgradeNotice");
    ASSERT_EQ(sent.size(), 1u);
    // customerId is sent as a JSON number, the serial as a string.
    EXPECT_EQ(sent[0].body, R"({"customerId":10001,"model":"windows","sn":"SERIAL-1"})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("customerId"), "10001");
    EXPECT_EQ(sent[0].header("sn"), "SERIAL-1");

    // After switching the UI language, a new query picks the _zh fields.
    setUiLanguage(kLangChinese);
    QueryNotice("10001", "SERIAL-1");
    EXPECT_EQ(LastNotice().title, "维护");
    EXPECT_EQ(LastNotice().message, "即将");
}

TEST_F(NoticesTest, AnnouncedOnceAlsoAfterARestart)
{
    // startsInMinutes and endsInMinutes let orchsim place the notice relative to its current time.
    setNotice(R"({"id":"n7","type":"upgrade","title_en":"t","startsInMinutes":30,"endsInMinutes":90,
        "state":"pending"})");
    ASSERT_TRUE(QueryNotice("10001", "S").found);
    ASSERT_TRUE(IsNoticeAnnounced(LastNotice()));
    // Remembering returns true, and from then on the same notice is not announced.
    EXPECT_TRUE(RememberNoticeShown(LastNotice()));
    EXPECT_FALSE(IsNoticeAnnounced(LastNotice()));

    // The settings file is reopened and the in-process notice state is cleared, so only what
    // RememberNoticeShown wrote to the settings can keep the notice from being announced.
    env_.restartHive();
    ResetNoticeStateForTests();
    ASSERT_TRUE(QueryNotice("10001", "S").found);
    EXPECT_FALSE(IsNoticeAnnounced(LastNotice()));

    // A new notice is announced again.
    setNotice(R"({"id":"n8"})");
    // The patch changes only the id, and the rest of n7 stays pending. The new id alone makes it
    // announced again.
    QueryNotice("10001", "S");
    EXPECT_TRUE(IsNoticeAnnounced(LastNotice()));
}

TEST_F(NoticesTest, MissingFieldsMeanARunningUpgrade)
{
    // Without type, template, state and noticeTime, the notice reads as a running upgrade with the
    // upgrade template, and the interval is 60 minutes.
    setNotice(R"({"id":"n2","title_en":"t","startsInMinutes":-5,"endsInMinutes":60})");
    ASSERT_TRUE(QueryNotice("10001", "S").found);
    const OrchNotice n = LastNotice();
    EXPECT_EQ(n.type, "upgrade");
    EXPECT_EQ(n.templ, "upgrade");
    EXPECT_EQ(n.state, "run");
    EXPECT_EQ(NoticeQueryInterval(), 60u);
    EXPECT_FALSE(IsNoticeAnnounced(n));  // not at login
}

TEST_F(NoticesTest, QueryAfterUnavailableServicePostsTheOutcome)
{
    // Exactly one message is posted per query. Only a running upgrade yields the code passed in; a
    // pending one, another type, no notice or a failed query all yield kNoticeNone.
    struct Case {
        const char* name;
        const char* notice;  // nullptr: none
        const char* fault;
        int64_t code;
    } cases[] = {
        {"running upgrade", R"({"id":"n3","startsInMinutes":-5,"endsInMinutes":60})", nullptr, kNoticeUnavailable},
        {"pending upgrade", R"({"id":"n3","state":"pending"})", nullptr, kNoticeNone},
        {"another type", R"({"id":"n3","state":"run","type":"info"})", nullptr, kNoticeNone},
        {"no notice", nullptr, nullptr, kNoticeNone},
        {"query fails", R"({"id":"n3","startsInMinutes":-5,"endsInMinutes":60})",
         R"({"path":"/api/mobile/v2/upgradeNotice","status":502})", kNoticeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh scenario, so notices and faults from the previous case do
        // not carry over.
        ASSERT_TRUE(orchsim().reset());
        if (c.notice)
            setNotice(c.notice);
        if (c.fault) {
            ASSERT_TRUE(orchsim().addFault(c.fault));
        }
        test::RecordingWindow window;
        // The last argument is the code posted when a running upgrade is found, as the first case
        // shows.
        auto worker = StartNoticeQuery("10001", "S", &window, kMsgLoginResult, kNoticeUnavailable);
        ASSERT_TRUE(worker);
        ASSERT_TRUE(worker->wait(20000));
        const auto messages = window.received();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, kMsgLoginResult);
        // The outcome is posted, not sent, so the worker does not wait on the window.
        EXPECT_FALSE(messages[0].sent);
        EXPECT_EQ(messages[0].code, c.code);
    }
    // Only the failing case produces this log line.
    EXPECT_NE(env_.logText().find("Failed to query the maintenance notice"), std::string::npos);
}

TEST_F(NoticesTest, FailedQueryFindsNothing)
{
    setNotice(R"({"id":"n4"})");
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/v2/upgradeNotice","status":502})"));
    const NoticeQuery q = QueryNotice("10001", "S");
    // Both flags are false: no answer was parsed, and LastNotice keeps an empty id.
    EXPECT_FALSE(q.found);
    EXPECT_FALSE(q.queried);
    EXPECT_EQ(LastNotice().id, "");
    EXPECT_NE(env_.logText().find("Request failed, error code: 0, reply: "), std::string::npos);
}

TEST_F(NoticesTest, MainWindowQueryIsDueAfterTheInterval)
{
    test::VirtualClock clock;
    // NoticeQueryDue reads the virtual clock while `scoped` is alive, so the test can move time by
    // hand.
    test::ScopedClock scoped(clock);
    setNotice(R"({"id":"n5","state":"pending","startsInMinutes":30,"endsInMinutes":90,"noticeTime":10})");
    EXPECT_TRUE(NoticeQueryDue());
    test::RecordingWindow window;
    auto worker = StartPeriodicNoticeQuery("10001", "S", &window);
    ASSERT_TRUE(worker && worker->wait(20000));
    ASSERT_EQ(window.received().size(), 1u);
    // The periodic query reports to the main window with kMsgConnectionStatus rather than the
    // login message.
    EXPECT_EQ(window.received()[0].id, kMsgConnectionStatus);
    EXPECT_EQ(window.received()[0].code, kNoticeMainWindow);

    EXPECT_FALSE(NoticeQueryDue());
    clock.advance(std::chrono::minutes(10));
    // noticeTime is 10 minutes. At exactly 10 minutes the query is not yet due, and one
    // millisecond later it is, so the comparison is strictly greater.
    EXPECT_FALSE(NoticeQueryDue());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(NoticeQueryDue());

    // Once shown, the next periodic query posts nothing.
    RememberNoticeShown(LastNotice());
    test::RecordingWindow quiet;
    worker = StartPeriodicNoticeQuery("10001", "S", &quiet);
    ASSERT_TRUE(worker && worker->wait(20000));
    EXPECT_TRUE(quiet.received().empty());
}

TEST_F(NoticesTest, PrivacyVersionFromTheBackupWhenThePrimaryFails)
{
    // closedUrl gives an address where nothing listens, so the primary directory always fails to
    // connect.
    const std::string closed = test::closedUrl("/api/mobile/v1/orchinfo");
    settings().writeString("AuthDirectoryPrimary", closed);
    settings().writeString("AuthDirectoryBackup", orchsim().directoryUrl());
    EXPECT_EQ(FetchPrivacyVersion(), "20240101");
    // The version file is looked up under the scheme, host and port of the directory URL, cut
    // before "/api".
    const std::string closedBase = closed.substr(0, closed.find("/api"));
    EXPECT_NE(env_.logText().find("Failed to get privacy policy version, url: " + closedBase +
                                  "/static/version/privacyversion.json, statusCode: 0, result: 12029"),
              std::string::npos)
        << env_.logText();
    const auto sent = requestsTo("/static/version/privacyversion.json");
    // Only the backup's request reached orchsim, because the primary never connected.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");

    // The primary answers: the backup is not asked.
    settings().writeString("AuthDirectoryPrimary", orchsim().directoryUrl());
    settings().writeString("AuthDirectoryBackup", closed);
    // The backup now points at the closed address, but it is not asked because the primary
    // answered.
    EXPECT_EQ(FetchPrivacyVersion(), "20240101");

    // Nothing published anywhere: empty.
    settings().writeString("AuthDirectoryBackup", orchsim().directoryUrl());
    ASSERT_TRUE(orchsim().patchScenario(R"({"privacyVersion":""})"));
    ASSERT_TRUE(orchsim().clearJournal());
    EXPECT_EQ(FetchPrivacyVersion(), "");
    // An empty published version counts as a failure of that source, so both primary and backup
    // are asked before "" is returned.
    EXPECT_EQ(requestsTo("/static/version/privacyversion.json").size(), 2u);
}

}  // namespace
}  // namespace vt
