/*
 * Exercises the Dispatcher client against a peer that the test drives over a local socket, and
 * against a launched datapath daemon. Every message is an 8-byte header followed by text: a
 * little-endian command, then the little-endian total length. The helpers build and read that
 * framing byte for byte. FakePeer listens where Dispatcher connects, so a server thread can
 * accept, read a request and answer with any bytes, malformed ones included. Timing tests install
 * a virtual clock, so the 50 ms retries and the three-second limits can be stepped exactly.
 */
#include "connection/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "connection/datapath_channel.h"
#include "connection/datapath_service.h"
#include "platform/local_socket.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"

using namespace vt;
using platform::LocalListener;
using platform::LocalStream;
using platform::Millis;
using platform::SocketResult;

namespace {

// Bytes 0–3 hold the command and bytes 4–7 hold `total`, with the text after them. `total` is
// passed apart from the real size so that bad lengths can be forged; for example, message(c, "",
// 4) is 8 bytes long but claims 4.
std::vector<uint8_t> message(uint32_t command, const std::string& text, uint32_t total)
{
    std::vector<uint8_t> bytes(8 + text.size());
    storeLe32(bytes.data(), command);
    storeLe32(bytes.data() + 4, total);
    // An empty text leaves only the 8-byte header, as in the stop request.
    if (!text.empty())
        std::memcpy(bytes.data() + 8, text.data(), text.size());
    return bytes;
}

std::vector<uint8_t> message(uint32_t command, const std::string& text)
{
    // The honest length is the header plus the text; "ifindex=42" gives 18.
    return message(command, text, static_cast<uint32_t>(8 + text.size()));
}

// Reads one request as raw bytes (header and text).
std::vector<uint8_t> readRequest(LocalStream& stream)
{
    // One 10-second deadline covers both reads, so a stalled request ends the server thread
    // instead of blocking it.
    const auto deadline = platform::clock().deadlineAfter(10000);
    std::vector<uint8_t> bytes(8);
    if (stream.receiveAll(bytes.data(), 8, deadline) != SocketResult::Ok)
        return {};
    // The vector grows to the length the header claims, and the text is read into the space after
    // the header. A failed read returns an empty vector, which never equals an expected request.
    bytes.resize(loadLe32(bytes.data() + 4));
    if (bytes.size() > 8 && stream.receiveAll(bytes.data() + 8, bytes.size() - 8, deadline) != SocketResult::Ok)
        return {};
    return bytes;
}

bool send(LocalStream& stream, const std::vector<uint8_t>& bytes)
{
    // Server threads ignore the result and leave any failure to the client-side assertions.
    return stream.sendAll(bytes.data(), bytes.size(), platform::clock().deadlineAfter(10000)) == SocketResult::Ok;
}

// A stand-in dispatcher on a private socket, driven by the test.
struct FakePeer {
    // Timing tests pass a backlog of 0 so that fillQueue can fill the accept queue.
    explicit FakePeer(int backlog = 8)
    {
        EXPECT_EQ(listener.listen(folder.path() / kDispatchSocketName, backlog), SocketResult::Ok);
    }
    LocalStream accept()
    {
        LocalStream stream;
        EXPECT_EQ(listener.accept(stream, platform::clock().deadlineAfter(10000)), SocketResult::Ok);
        return stream;
    }
    // Connects clients of its own until the listener's queue is full.
    std::vector<LocalStream> fillQueue()
    {
        std::vector<LocalStream> fillers;
        // The zero deadline makes the first refused connect end the loop, and 64 bounds the loop
        // if nothing is refused. The caller holds the returned streams while the queue must stay
        // full.
        for (int i = 0; i < 64; ++i) {
            LocalStream filler;
            if (filler.connect(folder.path() / kDispatchSocketName, 0) != SocketResult::Ok)
                break;
            fillers.push_back(std::move(filler));
        }
        return fillers;
    }

    test::TempFolder folder;
    LocalListener listener;
};

TEST(DispatcherFraming, RequestsAreWrittenByteForByteOnOneConnection)
{
    // The server accepts only once, so all three requests must arrive on the same connection. Each
    // reply echoes the request's command, and the third carries "State: UP\n". `requests` is read
    // only after join.
    FakePeer peer;
    std::vector<std::vector<uint8_t>> requests;
    std::thread server([&] {
        LocalStream stream = peer.accept();
        for (int i = 0; i < 3; ++i) {
            requests.push_back(readRequest(stream));
            send(stream, message(loadLe32(requests.back().data()), i == 2 ? "State: UP\n" : ""));
        }
    });
    Dispatcher dispatcher(peer.folder.path());
    // A negative index still returns 0; the first recorded request shows that it goes out with the
    // text ifindex=0.
    EXPECT_EQ(dispatcher.setInterfaceIndex(-5), 0);
    EXPECT_EQ(dispatcher.setInterfaceIndex(42), 0);
    std::string flow;
    EXPECT_EQ(dispatcher.getFlow(flow), 0);
    server.join();

    EXPECT_EQ(flow, "State: UP\n");
    ASSERT_EQ(requests.size(), 3u);
    // These are fixed expected bytes whose text reads ifindex=0.
    const std::vector<uint8_t> negative{0x00, 0x04, 0x1B, 0x00, 17,  0,   0,   0,  'i',
                                        'f',  'i',  'n',  'd',  'e', 'x', '=', '0'};
    EXPECT_EQ(requests[0], negative);
    EXPECT_EQ(requests[1], message(kDispatchSetIfIndex, "ifindex=42"));
    // The flow request has no text, so its length field equals the 8-byte header.
    EXPECT_EQ(requests[2], (std::vector<uint8_t>{0x00, 0x02, 0x10, 0x00, 8, 0, 0, 0}));
}

// Describes one malformed reply: the bytes sent, whether the peer then closes, and the code
// getFlow must return.
struct BadReply {
    const char* name;
    std::vector<uint8_t> bytes;
    bool peerCloses;
    int32_t expected;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const BadReply& reply, std::ostream* out)
{
    *out << reply.name;
}

class DispatcherBadReply : public ::testing::TestWithParam<BadReply> {};

// The server waits on a second accept, so getSharedInterface can succeed only over a new
// connection. The dispatcher must therefore drop the bad one and reconnect.
TEST_P(DispatcherBadReply, FailsClosesAndReconnectsForTheNextCommand)
{
    FakePeer peer;
    std::thread server([&] {
        LocalStream first = peer.accept();
        readRequest(first);
        send(first, GetParam().bytes);
        if (GetParam().peerCloses)
            first.close();
        LocalStream second = peer.accept();
        readRequest(second);
        send(second, message(kDispatchGetSharedInterface, "wlan0=7\n"));
    });
    Dispatcher dispatcher(peer.folder.path());
    // Starting from "stale" proves the reply is emptied even on failure.
    std::string reply = "stale";
    EXPECT_EQ(dispatcher.getFlow(reply), GetParam().expected);
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(dispatcher.isOpen());

    std::string name;
    int32_t index = 0;
    EXPECT_EQ(dispatcher.getSharedInterface(name, index), 0);
    EXPECT_EQ(name, "wlan0");
    EXPECT_EQ(index, 7);
    server.join();
}

// OR-ing 1 into the command makes the first byte nonzero, which gives kDispatchRefused. A claimed
// length under 8, or above kDispatchMaxReply by any amount, gives kDispatchBadReply. A close
// before the claimed bytes arrive gives kDispatchClosed. ClosedMidReply claims 100 bytes but sends
// 17 (header plus "State: UP"), ClosedInTheHeader sends 5 of the 8 header bytes, and
// ClosedWithoutReply sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherBadReply,
    ::testing::Values(
        BadReply{"NonZeroFirstByte", message(kDispatchGetFlow | 0x01, "no"), false, kDispatchRefused},
        BadReply{"LengthBelowTheHeader", message(kDispatchGetFlow, "", 4), false, kDispatchBadReply},
        BadReply{"LengthBeyondTheBound", message(kDispatchGetFlow, "", 0x7FFFFFFF), false, kDispatchBadReply},
        BadReply{"OneByteBeyondTheBound", message(kDispatchGetFlow, "", static_cast<uint32_t>(kDispatchMaxReply + 1)),
                 false, kDispatchBadReply},
        BadReply{"ClosedMidReply", message(kDispatchGetFlow, "State: UP", 100), true, kDispatchClosed},
        BadReply{"ClosedInTheHeader", {0, 2, 0x10, 0, 9}, true, kDispatchClosed},
        BadReply{"ClosedWithoutReply", {}, true, kDispatchClosed}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

TEST(DispatcherFraming, ReplyOfTheLargestAllowedSizeIsRead)
{
    FakePeer peer;
    // A text of kDispatchMaxReply - 8 makes the total exactly kDispatchMaxReply, one byte below
    // the OneByteBeyondTheBound case.
    const std::string text(kDispatchMaxReply - 8, 'x');
    std::thread server([&] {
        LocalStream stream = peer.accept();
        readRequest(stream);
        send(stream, message(kDispatchGetFlow, text));
    });
    Dispatcher dispatcher(peer.folder.path());
    std::string reply;
    EXPECT_EQ(dispatcher.getFlow(reply), 0);
    EXPECT_EQ(reply.size(), text.size());
    server.join();
}

TEST(DispatcherReach, MissingDispatcherAndOversizedRequest)
{
    test::TempFolder folder;
    Dispatcher dispatcher(folder.path());
    // A fresh folder has no socket in it.
    EXPECT_EQ(dispatcher.open(), kDispatchUnavailable);
    std::string reply;
    // The header plus this text comes to kDispatchRequestBuffer + 1 bytes. The request is refused
    // as kDispatchInvalid even though no dispatcher exists, so the size check comes before any
    // connect.
    EXPECT_EQ(dispatcher.transact(kDispatchSetIfIndex, std::string(kDispatchRequestBuffer - 7, 'x'), reply),
              kDispatchInvalid);
    EXPECT_EQ(dispatcher.stop(), kDispatchUnavailable);
}

TEST(DispatcherTiming, BusyDispatcherIsRetriedUntilItAccepts)
{
    // The virtual clock replaces real sleeps, so the test decides when each 50 ms retry wakes.
    test::VirtualClock clock;
    test::ScopedClock installed(clock);
    FakePeer peer(0);
    std::vector<LocalStream> fillers = peer.fillQueue();
    ASSERT_FALSE(fillers.empty());

    Dispatcher dispatcher(peer.folder.path());
    // The value 1 means open has not returned yet and is distinct from 0 for success. It is atomic
    // because the caller thread writes it.
    std::atomic<int32_t> result{1};
    std::thread caller([&] { result = dispatcher.open(); });
    // A full queue is tried again every 50 ms.
    ::testing::AssertionResult retried = ::testing::AssertionSuccess();
    // Twenty finished 50 ms sleeps make one simulated second of failed retries. The loop stops at
    // the first sleep that did not happen.
    for (int retry = 0; retry < 20 && retried; ++retry)
        retried = clock.finishSleep(Millis(50));
    EXPECT_TRUE(retried);
    EXPECT_TRUE(clock.waitForSleepers(1)); // tried again, and waits for the next try
    EXPECT_EQ(result.load(), 1); // still waiting after a second
    // Accepting as many connections as there are fillers empties the queue, so the next retry can
    // connect.
    for (size_t i = 0; i < fillers.size(); ++i)
        peer.accept(); // frees the queue
    // Ending the pending sleep lets that retry find room, so open returns 0.
    const auto accepted = clock.finishSleep(Millis(50));
    EXPECT_TRUE(accepted);
    // After any failure above, jumping 3000 ms reaches the busy limit, so open gives up and join
    // cannot hang.
    if (!retried || !accepted)
        clock.advance(Millis(3000)); // let the caller end
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(dispatcher.isOpen());
}

TEST(DispatcherTiming, DispatcherBusyForThreeSecondsFails)
{
    test::VirtualClock clock;
    test::ScopedClock installed(clock);
    // Auto-advance completes every sleep at once, so the whole retry budget passes without real
    // waiting.
    clock.setAutoAdvance(true);
    FakePeer peer(0);
    std::vector<LocalStream> fillers = peer.fillQueue();
    ASSERT_FALSE(fillers.empty());
    const auto start = clock.now();
    Dispatcher dispatcher(peer.folder.path());
    EXPECT_EQ(dispatcher.open(), kDispatchBusy);
    // The elapsed simulated time must lie in [3000, 3100) ms, so retrying ends within one step
    // past the limit.
    EXPECT_GE(clock.now() - start, Millis(3000));
    EXPECT_LT(clock.now() - start, Millis(3100));
}

TEST(DispatcherTiming, SilentDispatcherTimesOutAfterThreeSeconds)
{
    test::VirtualClock clock;
    test::ScopedClock installed(clock);
    FakePeer peer;
    Dispatcher dispatcher(peer.folder.path());
    ASSERT_EQ(dispatcher.open(), 0);
    LocalStream peerSide = peer.accept();

    std::atomic<int32_t> result{1};
    std::thread caller([&] { result = dispatcher.stop(); });
    // One sleeper means stop has sent its request and is waiting on the clock for a reply.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(readRequest(peerSide), message(kDispatchStop, ""));
    // At 2999 ms stop is still waiting. The next millisecond reaches three seconds, and stop
    // returns kDispatchTimedOut with the connection closed.
    clock.advance(Millis(2999));
    EXPECT_EQ(result.load(), 1);
    clock.advance(Millis(1));
    caller.join();
    EXPECT_EQ(result.load(), kDispatchTimedOut);
    EXPECT_FALSE(dispatcher.isOpen());
}

TEST(DispatcherSharedInterface, ReplyIsReadUpToTheFirstLineFeed)
{
    struct Case {
        const char* text;
        const char* name;
        int32_t index;
    };
    // The name is everything before the first '=', even across a line feed, and is empty when
    // there is no '='. The index is set only when a number runs from '=' to a line feed; otherwise
    // it is -1. For example, "eth0=7" has no line feed, so the result is eth0 and -1.
    const Case cases[] = {
        {"wlan0=7\n", "wlan0", 7}, {"Wi-Fi=12\nrest=3\n", "Wi-Fi", 12},
        {"eth0=-1\n", "eth0", -1}, {"eth0=\n", "eth0", -1},
        {"eth0=7", "eth0", -1},    {"", "", -1},
        {"no equals\n", "", -1},   {"x=abc\n", "x", -1},
        {"a=b=5\n", "a", -1},      {"\nwlan0=7\n", "\nwlan0", -1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        std::string name = "stale";
        // The stale values show that both outputs are overwritten in every case, failures
        // included.
        int32_t index = 99;
        parseSharedInterface(entry.text, name, index);
        EXPECT_EQ(name, entry.name);
        EXPECT_EQ(index, entry.index);
    }
}

// Sum of the transmitted and received bytes of every tunnel line.
std::pair<int64_t, int64_t> tunnelTotals(const std::string& text, int& lines)
{
    // A match counts only when two comma-separated integers follow it, and searching from at + 1
    // moves past the current match. For example, "...: 10,20,1,2" adds 10 to sent and 20 to
    // received.
    const std::string key = "Tunnel(txbytes/rxbytes/txpkts/rxpkts): ";
    int64_t sent = 0, received = 0;
    lines = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        int64_t tx = 0, rx = 0;
        if (std::sscanf(text.c_str() + at + key.size(), "%" SCNd64 ",%" SCNd64, &tx, &rx) == 2) {
            sent += tx;
            received += rx;
            ++lines;
        }
    }
    return {sent, received};
}

class DispatcherWithDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The daemon runs two tunnels and reports wlan0=7 as the shared interface. Its log is
        // printed if start fails.
        ASSERT_TRUE(daemon.start({"--up-delay-ms", "5", "--tunnels", "2", "--shared-interface", "wlan0=7"}))
            << daemon.log();
    }

    bool datapathUp()
    {
        // Saves a configuration and starts the datapath through the service's own socket, then
        // polls the daemon's state until the datapath is "up". Returns false if either call fails.
        DatapathService service(daemon.socketFolder());
        int32_t level = 0, value = 0;
        std::string notice;
        if (service.SaveDatapathConfig("10.1.1.1", 1, 2, 3, "token", "SERIAL", "", "") != 0 ||
            service.StartDatapath("orch", false, false, 0, "bob", level, 1033, notice, value) != 0)
            return false;
        return test::eventually([&] { return daemon.stateValue("datapath") == "up"; });
    }

    test::DatapathdProcess daemon;
};

TEST_F(DispatcherWithDaemon, FlowCountersGrowWhileTheDatapathIsUp)
{
    Dispatcher dispatcher(daemon.socketFolder());
    std::string flow;
    // The flow report succeeds even before the datapath is up, and then says State: DOWN.
    ASSERT_EQ(dispatcher.getFlow(flow), 0);
    EXPECT_NE(flow.find("State: DOWN"), std::string::npos);

    ASSERT_TRUE(datapathUp());
    ASSERT_EQ(dispatcher.getFlow(flow), 0);
    int lines = 0;
    // Both tunnel lines must show positive counters, and a second reading must show both totals
    // grown.
    const auto first = tunnelTotals(flow, lines);
    EXPECT_NE(flow.find("State: UP"), std::string::npos);
    EXPECT_EQ(lines, 2);
    EXPECT_GT(first.first, 0);
    EXPECT_GT(first.second, 0);
    ASSERT_EQ(dispatcher.getFlow(flow), 0);
    const auto second = tunnelTotals(flow, lines);
    EXPECT_GT(second.first, first.first);
    EXPECT_GT(second.second, first.second);

    // The stop command halts the tunnels before the service stops the datapath.
    ASSERT_EQ(dispatcher.stop(), 0);
    EXPECT_EQ(daemon.stateValue("dispatcher"), "stopped");
    // After stop, the report no longer says UP, and the totals equal the second reading exactly,
    // so the counters stopped.
    ASSERT_EQ(dispatcher.getFlow(flow), 0);
    EXPECT_EQ(flow.find("State: UP"), std::string::npos);
    EXPECT_EQ(tunnelTotals(flow, lines), second);
}

TEST_F(DispatcherWithDaemon, SharedInterfaceAndInterfaceIndex)
{
    Dispatcher dispatcher(daemon.socketFolder());
    std::string name;
    int32_t index = 0;
    ASSERT_EQ(dispatcher.getSharedInterface(name, index), 0);
    EXPECT_EQ(name, "wlan0");
    EXPECT_EQ(index, 7);

    // The daemon records 9 as given and the negative -3 as 0.
    ASSERT_EQ(dispatcher.setInterfaceIndex(9), 0);
    EXPECT_EQ(daemon.stateValue("dispatcher.ifindex"), "9");
    ASSERT_EQ(dispatcher.setInterfaceIndex(-3), 0);
    EXPECT_EQ(daemon.stateValue("dispatcher.ifindex"), "0");
}

TEST_F(DispatcherWithDaemon, RefusedCommandAndLostServiceAreRecoveredOnTheNextCall)
{
    Dispatcher dispatcher(daemon.socketFolder());
    std::string flow;
    // failCall makes the daemon refuse GetFlow, and the refusal closes the connection. Once the
    // refusal is cleared with 0, the next call reconnects.
    ASSERT_EQ(daemon.failCall("GetFlow", 5), 0);
    EXPECT_EQ(dispatcher.getFlow(flow), kDispatchRefused);
    EXPECT_FALSE(dispatcher.isOpen());
    ASSERT_EQ(daemon.failCall("GetFlow", 0), 0);
    EXPECT_EQ(dispatcher.getFlow(flow), 0);
    EXPECT_TRUE(dispatcher.isOpen());

    // With the daemon stopped, the first call fails on the connection it still holds and the
    // second finds no socket. After a restart, the same Dispatcher connects again.
    ASSERT_EQ(daemon.stop(), 0);
    EXPECT_NE(dispatcher.getFlow(flow), 0); // the kept connection is gone
    EXPECT_EQ(dispatcher.getFlow(flow), kDispatchUnavailable);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(dispatcher.getFlow(flow), 0);
}

} // namespace
