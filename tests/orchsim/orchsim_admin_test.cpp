// The admin endpoint: the journal (exact header lines, bodies, keep-alive),
// injected faults, scenario changes, and what orchsim keeps out of its log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/orchsim/orchsim_fixture.h"
#include "tests/support/wait.h"

namespace vt::test {
namespace {

// A plain TCP client that sends requests byte for byte as given.
class RawConnection {
public:
    explicit RawConnection(int port)
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        // The 10-second receive timeout makes recv give up rather than block when the server sends
        // nothing more.
        timeval limit{10, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    ~RawConnection() { ::close(socket_); }

    bool connected() const { return connected_; }

    // Sends `request` and reads one reply (head and Content-Length body); "" when none came.
    std::string exchange(const std::string& request)
    {
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE. A short send gives up
        // and returns an empty string.
        if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return {};
        std::string reply;
        char buffer[4096];
        for (;;) {
            const size_t headEnd = reply.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const size_t length = reply.find("Content-Length: ");
                // The whole reply is the head, the 4-byte blank line and Content-Length bytes of
                // body. For example, a head ending at index 100 with Content-Length: 37 gives 141.
                // The length < headEnd check makes a header found only in the body, or not at all,
                // count as no body.
                const size_t want = headEnd + 4 + (length < headEnd ? std::stoul(reply.substr(length + 16)) : 0);
                if (reply.size() >= want)
                    return reply.substr(0, want);
            }
            const ssize_t got = ::recv(socket_, buffer, sizeof(buffer), 0);
            // The server closed the connection or the timeout expired, so whatever arrived is
            // returned, which may be a partial reply.
            if (got <= 0)
                return reply;
            reply.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    int socket_ = -1;
    bool connected_ = false;
};

int portOf(const std::string& baseUrl)
{
    return std::stoi(baseUrl.substr(baseUrl.rfind(':') + 1));
}

class OrchsimAdmin : public OrchsimTest {};

TEST_F(OrchsimAdmin, JournalKeepsHeaderLinesBodiesAndOrderAsReceived)
{
    const std::string body = "customerId=demo&sn=SN-9&model=windows";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(portOf(orchsim().baseUrl()));
    // The header lines are sent raw to show that the journal keeps them exactly as received: the
    // original case, a missing space after the colon, extra inner and trailing spaces, a repeated
    // "sn", and Host and Content-Length included.
    const std::vector<std::string> lines = {host,
                                            "zeta:1",
                                            "Content-Type:application/x-www-form-urlencoded",
                                            "sn:SN-9",
                                            "Alpha:  two words ",
                                            "sn:again",
                                            "Content-Length: " + std::to_string(body.size())};
    std::string head = "POST /api/mobile/v1/orchinfo?probe=1&x=%20 HTTP/1.1\r\n";
    for (const auto& line : lines)
        head += line + "\r\n";
    {
        // Both requests go over one connection, which shows that keep-alive works. The connection
        // closes at the end of the block, before the journal is read.
        RawConnection connection(portOf(orchsim().baseUrl()));
        ASSERT_TRUE(connection.connected());
        ASSERT_FALSE(connection.exchange(head + "\r\n" + body).empty());
        ASSERT_FALSE(
            connection
                .exchange("GET /static/version/privacyversion.json HTTP/1.1\r\n" + host + "\r\nX-Last:yes\r\n\r\n")
                .empty());
    }
    ASSERT_TRUE(orchsim().patchScenario(R"({"privacyVersion":"20300101"})")); // admin: not journaled

    const auto journal = orchsim().journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].target, "/api/mobile/v1/orchinfo?probe=1&x=%20");
    EXPECT_EQ(journal[0].headers, lines);
    EXPECT_EQ(journal[0].body, body);
    EXPECT_EQ(journal[0].status, 200);
    EXPECT_NE(journal[0].response.find("\"customerId\":10001"), std::string::npos);
    EXPECT_EQ(journal[0].header("SN"), "SN-9"); // the first of the two
    EXPECT_EQ(journal[1].method, "GET");
    EXPECT_EQ(journal[1].headers, (std::vector<std::string>{host, "X-Last:yes"}));
    EXPECT_EQ(journal[1].body, "");
    EXPECT_LT(journal[0].seq, journal[1].seq);

    // Passing the first entry's seq returns only one of the two entries.
    EXPECT_EQ(orchsim().journal(journal[0].seq).size(), 1u);
    ASSERT_TRUE(orchsim().clearJournal());
    EXPECT_TRUE(orchsim().journal().empty());

    // With --state-dir the journal is also a file, one JSON object a line.
    std::ifstream file(orchsim().stateDir() / "journal.jsonl");
    std::string line;
    int count = 0;
    while (std::getline(file, line))
        count += Json::parse(line, nullptr, false).is_object() ? 1 : 0;
    // The file is read after clearJournal, so the file keeps lines that were cleared from memory.
    EXPECT_GE(count, 2);
}

TEST_F(OrchsimAdmin, InjectedStatusesFollowSkipTimesMethodAndPrefix)
{
    ASSERT_TRUE(orchsim().addFault(R"([
        {"path":"/static/version/privacyversion.json","skip":1,"times":2,"status":503},
        {"method":"POST","path":"/api/mobile/v1/*","status":502,"body":"<html>gateway</html>","contentType":"text/html"},
        {"path":"/s/mobile/pubkey/obtain","status":500}])"))
        << orchsim().lastError();

    std::vector<int> privacy;
    for (int i = 0; i < 4; ++i)
        privacy.push_back(get("/static/version/privacyversion.json").status);
    // skip 1 lets the first request through, times 2 fails the next two with 503, and the fourth
    // request is back to 200.
    EXPECT_EQ(privacy, (std::vector<int>{200, 503, 503, 200}));

    // The rule's method and path prefix both match this POST, so it gets the fault's own body and
    // content type.
    const HttpReply gateway =
        post("/api/mobile/v1/orchinfo", "customerId=demo", {}, "application/x-www-form-urlencoded");
    EXPECT_EQ(gateway.status, 502);
    EXPECT_EQ(gateway.body, "<html>gateway</html>");
    EXPECT_EQ(gateway.contentType, "text/html");

    const HttpReply failed = post("/s/mobile/pubkey/obtain", "");
    EXPECT_EQ(failed.status, 500);
    // A status fault with no body of its own is answered with JSON whose "code" equals the
    // injected status.
    EXPECT_EQ(failed.json().value("code", 0), 500);

    const auto journal = orchsim().journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().fault, "status 500");
    ASSERT_TRUE(orchsim().clearFaults());
    EXPECT_EQ(post("/s/mobile/pubkey/obtain", "").status, 200);

    // Added faults survive a patch of other fields; a patch naming "faults" replaces them.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/s/mobile/pubkey/obtain","status":418})"));
    ASSERT_TRUE(orchsim().patchScenario(R"({"privacyVersion":"2"})"));
    EXPECT_EQ(post("/s/mobile/pubkey/obtain", "").status, 418);
    ASSERT_TRUE(orchsim().patchScenario(R"({"faults":[{"path":"/s/mobile/pubkey/obtain","status":409}]})"));
    EXPECT_EQ(post("/s/mobile/pubkey/obtain", "").status, 409);
}

TEST_F(OrchsimAdmin, ClosedResetAndTruncatedConnectionsFailTheExchange)
{
    ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"version":"2.0","size":5000}})"));
    ASSERT_TRUE(orchsim().addFault(R"([
        {"path":"/api/mobile/v2/auth","close":true,"times":1},
        {"path":"/api/mobile/v2/auth","reset":true,"times":1},
        {"path":"/static/upgrade/*","truncateAfter":100,"times":1}])"));

    // The close fault and the reset fault each fire once. The first two logins fail at the
    // transport level, and the third succeeds because both faults are used up.
    EXPECT_FALSE(login(plainLogin("alice", "Secret123")).transport);
    EXPECT_FALSE(login(plainLogin("alice", "Secret123")).transport);
    EXPECT_EQ(login(plainLogin("alice", "Secret123")).status, 200); // both used up

    const auto cut = client()->Get("/static/upgrade/setup.exe");
    // A cut transfer may give no reply at all or a short body, so either outcome passes.
    EXPECT_TRUE(!cut || cut->body.size() != 5000u);
    EXPECT_EQ(get("/static/upgrade/setup.exe").body.size(), 5000u);

    const auto journal = orchsim().journal();
    // The five entries are the three logins and the two downloads, so index 3 is the truncated
    // download. Its responseBytes still records the full 5000.
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[0].fault, "closed");
    EXPECT_EQ(journal[0].status, 0);
    EXPECT_NE(journal[0].body.find("Secret123"), std::string::npos); // the journal keeps bodies whole
    EXPECT_EQ(journal[1].fault, "reset");
    EXPECT_EQ(journal[3].fault, "truncated after 100 bytes");
    EXPECT_EQ(journal[3].responseBytes, 5000u);
}

TEST_F(OrchsimAdmin, DelaysHoldTheReplyUntilTheyEndOrFaultsAreCleared)
{
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/static/version/privacyversion.json","delayMs":60000})"));
    // The 150 ms client gives up long before the 60-second delay ends.
    const auto impatient = client(150)->Get("/static/version/privacyversion.json");
    EXPECT_FALSE(impatient); // gave up while orchsim held the reply
    ASSERT_TRUE(orchsim().clearFaults());
    // Clearing releases the held request, which is then journaled.
    std::vector<OrchsimJournalEntry> journal;
    // The journal entry appears only once the held request is released, which happens on another
    // thread, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return !(journal = orchsim().journal()).empty(); }))
        << "the released request was never journaled";
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].fault, "delay 60000 ms");

    // A short delay still answers, only later.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/static/version/privacyversion.json","delayMs":20})"));
    EXPECT_EQ(get("/static/version/privacyversion.json").status, 200);
}

TEST_F(OrchsimAdmin, ScenarioChangesAreCheckedAndResetRestoresTheStart)
{
    // The rejected patch is answered with 400, and the body names the path of the field that was
    // refused.
    const OrchsimReply bad = orchsim().call(
        "PATCH", "/__admin/scenario", R"({"customers":{"demo":{"accounts":{"alice":{"secondFactor":"pigeon"}}}}})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("customers.demo.accounts.alice.secondFactor"), std::string::npos) << bad.body;
    // Rejected requests include an unknown top-level key, a fault path without a leading slash,
    // and a body that is not JSON. The login that follows shows that none of them changed the
    // scenario.
    EXPECT_EQ(orchsim().call("POST", "/__admin/scenario", R"({"custmers":{}})").status, 400);
    EXPECT_EQ(orchsim().call("POST", "/__admin/fault", R"({"path":"no-slash"})").status, 400);
    EXPECT_EQ(orchsim().call("POST", "/__admin/scenario", "{not json").status, 400);
    EXPECT_EQ(login(plainLogin("alice", "Secret123")).status, 200); // unchanged

    ASSERT_TRUE(orchsim().replaceScenario(R"({"customers":{"acme":{"id":5,"accounts":{"eve":{"password":"x"}}}}})"));
    // After the replacement the demo customer no longer exists, so orchinfo answers 404, while eve
    // logs in under customer id 5.
    EXPECT_EQ(post("/api/mobile/v1/orchinfo", "customerId=demo", {}, "application/x-www-form-urlencoded").status, 404);
    EXPECT_EQ(login(plainLogin("eve", "x", 5)).status, 200);
    const OrchsimReply current = orchsim().call("GET", "/__admin/scenario");
    EXPECT_EQ(Json::parse(current.body),
              Json::parse(R"({"customers":{"acme":{"id":5,"accounts":{"eve":{"password":"x"}}}}})"));

    // reset brings back the starting scenario, in which alice exists again.
    ASSERT_TRUE(orchsim().reset());
    EXPECT_EQ(login(plainLogin("alice", "Secret123")).status, 200);
    EXPECT_EQ(orchsim().call("GET", "/__admin/nothing").status, 404);
}

// The log must name the request line with its status but contain neither the password nor the
// token, although the token can be found in the sessions state.
TEST_F(OrchsimAdmin, OwnLogNamesRequestsButNoSecrets)
{
    const HttpReply reply = login(plainLogin("alice", "Secret123"));
    const std::string token = reply.json().value("X-DV-AUTH-HEADER", "");
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(login(tokenLogin("alice"), token).status, 200);
    const std::string log = orchsim().log();
    EXPECT_NE(log.find("POST /api/mobile/v2/auth 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret123"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_NE(orchsim().sessionsJson().find(token), std::string::npos);
}

} // namespace
} // namespace vt::test
