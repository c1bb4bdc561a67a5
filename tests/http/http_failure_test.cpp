// Transport failures as the rest of the client sees them: each broken peer
// gives its WinINet number, the reply keeps what had arrived, and the
// receive time-out is a limit on silence, not on the whole exchange.
#include "orch/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/error_codes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/wait.h"

using namespace vt;
using vt::test::closedPort;
using vt::test::LoopbackServer;

namespace {

// Checks how CHttpClient reports broken exchanges with scripted loopback peers. Each PeerCase
// pairs a peer handler with the expected result, status and partial reply, and the parameterized
// test runs one Get per case with both constructor time-outs set to kShortMs. Separate tests time
// a silent peer, stream a slow download under a virtual clock to show that the time-out counts
// silence, and map unreachable or unusable addresses to their numbers for both Get and Post.
constexpr uint32_t kShortMs = 300;

struct PeerCase {
    const char* what;
    std::function<void(int socket, LoopbackServer& server)> peer;
    uint32_t result;
    uint32_t status;
    std::string reply;  // what had arrived
};

// Lets gtest print a case by its description instead of the raw bytes of the struct.
void PrintTo(const PeerCase& c, std::ostream* out)
{
    *out << c.what;
}

class HttpFailure : public ::testing::TestWithParam<PeerCase> {
protected:
    vt::test::ScopedNoProxy noProxy_;
};

TEST_P(HttpFailure, BrokenPeerGivesItsNumberAndKeepsWhatArrived)
{
    const PeerCase& c = GetParam();
    LoopbackServer server(c.peer);
    CHttpClient client(kShortMs, kShortMs);
    std::string reply;
    uint32_t status = 0;
    EXPECT_EQ(client.Get(server.url("/x"), reply, status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reply, c.reply);
}

// True only when a whole request was read, so that peers act only after the client has sent its
// request.
bool readIt(int socket)
{
    return vt::test::readRequest(socket).complete;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HttpFailure,
    ::testing::Values(
        PeerCase{"reset after the request",
                 [](int s, LoopbackServer&) {
                     // resetOnClose ends the connection with a reset instead of a normal close,
                     // which must give kInternetConnectionReset.
                     if (readIt(s))
                         vt::test::resetOnClose(s);
                 },
                 platform::kInternetConnectionReset, 0, ""},
        PeerCase{"closed without a reply", [](int s, LoopbackServer&) { readIt(s); },
                 platform::kHttpInvalidServerResponse, 0, ""},
        PeerCase{"answers with something that is not HTTP",
                 [](int s, LoopbackServer&) {
                     if (readIt(s))
                         vt::test::sendAll(s, "SSH-2.0-OpenSSH_9.2\r\n\r\n");
                 },
                 platform::kHttpInvalidServerResponse, 0, ""},
        PeerCase{"closed inside the announced body",
                 [](int s, LoopbackServer&) {
                     // Content-Length promises 100 bytes but only 3 arrive before the close. The
                     // status and partial body are kept, and the error is an abort, not a
                     // time-out.
                     if (readIt(s))
                         vt::test::sendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
                 },
                 platform::kInternetConnectionAborted, 200, "abc"},
        PeerCase{"accepts and never answers",
                 [](int s, LoopbackServer& server) {
                     readIt(s);
                     // Holds the socket open until the server stops, so only the client's own
                     // time-out can end the call.
                     server.waitForStop();
                 },
                 platform::kInternetTimeout, 0, ""},
        PeerCase{"falls silent inside the body",
                 [](int s, LoopbackServer& server) {
                     // Silence after 4 of 100 bytes ends in a time-out, yet status 200 and "part"
                     // are still returned.
                     if (readIt(s))
                         vt::test::sendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
                     server.waitForStop();
                 },
                 platform::kInternetTimeout, 200, "part"}),
    [](const ::testing::TestParamInfo<PeerCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(HttpTimeout, SilenceEndsTheExchangeAfterTheReceiveTimeoutNotBefore)
{
    vt::test::ScopedNoProxy noProxy;
    LoopbackServer server([](int s, LoopbackServer& srv) {
        readIt(s);
        srv.waitForStop();
    });
    CHttpClient client(kShortMs, kShortMs);
    std::string reply;
    uint32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Post(server.url("/hb"), "{}", reply, status, "", "", true), platform::kInternetTimeout);
    // At least kShortMs must have passed before the error. An earlier failure would mean some
    // other limit had fired.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortMs));
}

TEST(HttpTimeout, ASlowButSteadyReplyOutlivesTheReceiveTimeout)
{
    vt::test::ScopedNoProxy noProxy;
    // With the virtual clock installed, the test can advance time in steps instead of sleeping,
    // and clock.elapsed() reports the total afterwards.
    vt::test::VirtualClock clock;
    vt::test::ScopedClock installed(clock);
    vt::test::TempFolder folder;
    // Eight pieces, each sent when the test allows it. Once the client has
    // one, 200 ms of virtual time pass: 1.6 s in all, never 300 ms of silence.
    vt::test::Counter allowed;
    LoopbackServer server([&allowed](int s, LoopbackServer&) {
        if (!readIt(s) || !vt::test::sendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n"))
            return;
        for (int piece = 1; piece <= 8; ++piece)
            if (!allowed.waitFor(piece) || !vt::test::sendAll(s, "z"))
                return;
    });
    CHttpClient client(kShortMs, kShortMs);
    uint32_t status = 0;
    std::atomic<uint32_t> result{99};
    const auto target = folder.path() / "slow.bin";
    std::thread worker([&] { result = client.Download(server.url("/slow"), target, status); });
    // Each piece is released first. The test then waits until progress reaches piece*100/8 percent
    // (50 after the fourth piece) or the download has ended, and only then advances 200 ms, below
    // the 300 ms time-out.
    for (uint32_t piece = 1; piece <= 8; ++piece) {
        allowed.add();
        EXPECT_TRUE(vt::test::eventually([&] { return client.progress() >= piece * 100 / 8 || !client.busy(); }))
            << "piece " << piece << " never arrived";
        clock.advance(std::chrono::milliseconds(200));
    }
    worker.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(status, 200u);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "zzzzzzzz");
    EXPECT_GT(clock.elapsed(), std::chrono::milliseconds(kShortMs));
}

TEST(HttpAddressing, UnreachableOrUnusableAddressesGiveTheirNumbers)
{
    vt::test::ScopedNoProxy noProxy;
    const struct {
        std::string url;
        uint32_t result;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", platform::kInternetCannotConnect},
        {"ftp://127.0.0.1/file", platform::kInternetUnrecognizedScheme},
        {"file:///etc/passwd", platform::kInternetUnrecognizedScheme},
        {"http://[::1/x", platform::kInternetInvalidUrl},
    };
    CHttpClient client(kShortMs, kShortMs);
    // closedPort gives a port with no listener, so connecting is refused. The ftp and file schemes
    // are rejected as unrecognized, and an unclosed IPv6 bracket makes the URL invalid. Each case
    // is tried with both Get and Post.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string reply;
        uint32_t status = 0;
        EXPECT_EQ(client.Get(c.url, reply, status), c.result);
        EXPECT_EQ(client.Post(c.url, "", reply, status, "", "", true), c.result);
    }
}

}  // namespace
