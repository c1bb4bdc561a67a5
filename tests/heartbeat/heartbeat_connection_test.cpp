// The heartbeat over HTTPS against orchsim: one kept-alive connection and one
// full TLS handshake for the whole run; when the server closes the
// connection, the next heartbeat resumes the TLS session.
#include <set>

#include "platform/http_engine.h"
#include "tests/heartbeat/heartbeat_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

class HeartbeatOverTls : public HeartbeatTest {
protected:
    static void SetUpTestSuite()
    {
        orchsim_ = new OrchsimProcess();
        // Kept-alive connections outlive any pause of the test machine.
        ASSERT_TRUE(orchsim_->start({true, kHeartbeatScenario, {"--keep-alive", "600"}})) << orchsim_->log();
        platform::setHttpExtraCaFile(orchsim_->caFile());
    }
    static void TearDownTestSuite()
    {
        platform::setHttpExtraCaFile({});
        HeartbeatTest::TearDownTestSuite();
    }
};

TEST_F(HeartbeatOverTls, TenHeartbeatsMakeOneHandshakeAndAClosedConnectionResumesTheSession)
{
    // The tenth reply asks to close the connection.
    std::string replies = "[";
    for (int i = 1; i <= 10; ++i)
        replies += i < 10 ? "{}," : R"({"headers":{"Connection":"close"}}])";
    script(replies);
    start(ConnectionMode::Vcpe);
    const std::string path = "/api/mobile/v2/heartbeat";
    ASSERT_TRUE(runUntil([&] { return requests(path).size() >= 11 || ended(); }));
    EXPECT_EQ(stopAndResult(), 0);

    const auto beats = requests(path);
    ASSERT_GE(beats.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(beats[i].status, 200);
        EXPECT_EQ(beats[i].connection, beats[0].connection);
        EXPECT_EQ(beats[i].tls, "full");
    }
    EXPECT_NE(beats[10].connection, beats[0].connection);
    EXPECT_EQ(beats[10].tls, "resumed");
    std::set<uint64_t> connections;
    for (const auto& beat : beats)
        connections.insert(beat.connection);
    EXPECT_EQ(connections.size(), 2u);
}

}  // namespace
