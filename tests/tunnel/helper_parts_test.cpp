// The helper's own pieces: what it reads from the tools it runs (ip's route
// and policy listings, pppd's log, /proc), and the routes of a tunnel in a
// network namespace of the test's own (root only; skipped with the reason
// elsewhere), where the table it changes exists nowhere else.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/program_output.h"
#include "tests/support/temp_folder.h"
#include "tools/tunneld/caller_access.h"
#include "tools/tunneld/link_dns.h"
#include "tools/tunneld/routes.h"
#include "tools/tunneld/security_associations.h"

using namespace vt;
using namespace vt::tunneld;

namespace {

constexpr char kIpTool[] = "/sbin/ip";

TEST(HelperParsing, RouteDestinations)
{
    struct Case {
        const char* text;
        const char* network;  // nullptr: refused
    } cases[] = {
        {"10.1.2.3", "10.1.2.3/32"},    {"10.1.2.3/16", "10.1.0.0/16"}, {"0.0.0.0/0", "0.0.0.0/0"},
        {"192.168.7.9/24", "192.168.7.0/24"}, {"10.1.2.3/33", nullptr},   {"10.1.2/8", nullptr},
        {"-10.1.2.3", nullptr},         {"10.1.2.3/", nullptr},          {"10.1.2.3 dev lo", nullptr},
        {"::1", nullptr},               {"", nullptr},                   {"10.1.2.3/8x", nullptr},
    };
    // The network is compared only for accepted inputs; after a refusal its content is not
    // checked.
    for (const Case& each : cases) {
        std::string network;
        const bool parsed = parseRouteDestination(each.text, network);
        // Streaming the text names the failing case in the message.
        EXPECT_EQ(parsed, each.network != nullptr) << each.text;
        if (each.network) {
            EXPECT_EQ(network, each.network) << each.text;
        }
    }
}

TEST(HelperParsing, RouteGetAndPolicyListings)
{
    std::string via, device;
    // The text ends in a backslash, blanks and "cache" as a continued ip line; via and device are
    // the words after "via" and "dev".
    ASSERT_TRUE(parseRouteGet("203.0.113.9 via 10.50.0.1 dev eth0 src 10.50.0.2 uid 0 \\    cache", via, device));
    EXPECT_EQ(via, "10.50.0.1");
    EXPECT_EQ(device, "eth0");
    ASSERT_TRUE(parseRouteGet("10.50.0.1 dev eth0 src 10.50.0.2 uid 0", via, device));
    EXPECT_EQ(via, "");
    // An error line from ip has no route words and is refused.
    EXPECT_FALSE(parseRouteGet("RTNETLINK answers: Network is unreachable", via, device));

    // Three policies: the first two share reqid 1442840577 (out and in), and the third has reqid 7
    // and no port words.
    const std::string listing =
        "src 10.0.0.2/32 dst 10.0.0.1/32 proto udp sport 1701 dport 1701 \\\tdir out priority 0 ptype main "
        "\\\ttmpl src 0.0.0.0 dst 0.0.0.0\t\tproto esp reqid 1442840577 mode transport\n"
        "src 10.0.0.1/32 dst 10.0.0.2/32 proto udp sport 1701 dport 1701 \\\tdir in priority 0 ptype main "
        "\\\ttmpl src 0.0.0.0 dst 0.0.0.0\t\tproto esp reqid 1442840577 mode transport\n"
        "src 10.0.0.2/32 dst 10.0.0.1/32 proto udp \\\tdir out priority 0 ptype main "
        "\\\ttmpl src 0.0.0.0 dst 0.0.0.0\t\tproto esp reqid 7 mode transport\n";
    // Each match comes back as a word list: "dir" and its direction first, then src, dst, proto,
    // sport and dport with their values in that order.
    const auto ours = policiesWithReqid(listing, 1442840577);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0], (std::vector<std::string>{"dir", "out", "src", "10.0.0.2/32", "dst", "10.0.0.1/32", "proto",
                                                  "udp", "sport", "1701", "dport", "1701"}));
    EXPECT_EQ(ours[1][1], "in");
    // A reqid one higher matches nothing, so the match is on the whole number.
    EXPECT_TRUE(policiesWithReqid(listing, 1442840578).empty());
    EXPECT_NE(reqidFor(1), reqidFor(2));
}

TEST(HelperParsing, DnsServersAndProcessStart)
{
    const std::string log = "local  IP address 10.77.0.10\nremote IP address 10.77.0.1\n"
                            "primary   DNS address 10.77.0.53\nsecondary DNS address 10.77.0.54\n"
                            "primary   DNS address 10.77.0.53\nsecondary DNS address 999.1.1.1\n";
    EXPECT_EQ(dnsServersFromPppLog(log), (std::vector<std::string>{"10.77.0.53", "10.77.0.54"}));
    EXPECT_TRUE(dnsServersFromPppLog("Connect: PEXLIN <--> /dev/pts/3\n").empty());

    // A command name may hold blanks and parentheses: the fields count from the last ')'.
    EXPECT_EQ(startTimeFromStat("4242 (a) b (c) S 1 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 1 2 3"),
              987654u);
    // Counting from the last ')', "(c)" is field 2 and "S" is field 3, so 987654 above is field
    // 22, the start time; here only four fields exist, which gives 0.
    EXPECT_EQ(startTimeFromStat("4242 (short) S 1"), 0u);
    EXPECT_GT(processStartTime(::getpid()), 0u);
}

// A namespace of the test's own, entered by this thread only: the programs
// the routes run start in it, and the machine's table is never touched.
class TunnelRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Making and entering a network namespace needs root; other users skip rather than fail.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a network namespace";
        // The pid in the name keeps namespaces of concurrent runs apart.
        name_ = "vtr-" + std::to_string(::getpid());
        // "ip netns add" creates /run/netns/<name>, which the open below enters.
        if (!ran({kIpTool, "netns", "add", name_}))
            GTEST_SKIP() << "ip netns add failed: network namespaces cannot be made here";
        // The original namespace is opened before setns so that TearDown can return this thread to
        // it.
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(target, 0);
        ASSERT_EQ(::setns(target, CLONE_NEWNET), 0);
        ::close(target);
        // TearDown goes back and deletes the namespace only once this is set.
        entered_ = true;
        for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
                 {kIpTool, "link", "set", "lo", "up"},
                 {kIpTool, "link", "add", "outside0", "type", "veth", "peer", "name", "outside1"},
                 {kIpTool, "link", "set", "outside0", "up"},
                 {kIpTool, "link", "set", "outside1", "up"},
                 {kIpTool, "addr", "add", "10.50.0.2/24", "dev", "outside0"},
                 {kIpTool, "route", "add", "default", "via", "10.50.0.1", "dev", "outside0"},
                 {kIpTool, "route", "add", "10.99.0.0/16", "via", "10.50.0.1", "dev", "outside0", "proto", "static"},
                 {kIpTool, "link", "add", "PEXLIN", "type", "veth", "peer", "name", "pexlin1"},
                 {kIpTool, "link", "set", "PEXLIN", "up"},
                 {kIpTool, "link", "set", "pexlin1", "up"},
                 {kIpTool, "addr", "add", "172.16.9.2/32", "dev", "PEXLIN"}})
            ASSERT_TRUE(ran(step)) << step[2] << " " << step[3];
    }
    void TearDown() override
    {
        // Going home first matters: the namespace is deleted by name, and this thread must not
        // stay in it.
        if (entered_) {
            ::setns(home_, CLONE_NEWNET);
            ran({kIpTool, "netns", "del", name_});
        }
        if (home_ >= 0)
            ::close(home_);
    }
    // Only the exit status counts; the output is dropped.
    static bool ran(const std::vector<std::string>& words)
    {
        std::string output;
        return platform::runProgramToText(words, output).exitStatus == 0;
    }
    // The whole IPv4 main table as text, compared before and after to show that restoreAll leaves
    // it as it was.
    static std::string table()
    {
        std::string output;
        platform::runProgramToText({kIpTool, "-4", "route", "show", "table", "main"}, output);
        return output;
    }
    // A substring test, so a pattern also matches inside a longer route line.
    static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

    std::string name_;
    int home_ = -1;
    bool entered_ = false;
    // Holds the batch file TunnelRoutes writes for ip.
    test::TempFolder folder_;
};

TEST_F(TunnelRoutesTest, RoutesGoThroughOrAroundTheTunnelAndHangUpPutsTheTableBack)
{
    const std::string before = table();
    TunnelRoutes routes(kIpTool, folder_.path() / "routes.batch");
    ASSERT_EQ(routes.learnOutsideWay("203.0.113.1").code, 0u);
    // A tunnel route asked for before setTunnelInterface fails with 6 and adds nothing.
    EXPECT_EQ(routes.add({"10.7.0.0/16"}, RouteWay::Tunnel).code, 6u) << "no tunnel interface yet";
    routes.setTunnelInterface("PEXLIN");

    // The white list through the tunnel, one of its networks replacing a route the machine had.
    ASSERT_EQ(routes.add({"10.99.0.0/16", "10.7.1.2/16", "10.8.0.1"}, RouteWay::Tunnel).code, 0u);
    // Bypass routes (the gateway, the orchestrator) keep the way outside; loopback needs none.
    ASSERT_EQ(routes.add({"203.0.113.1", "198.51.100.7", "127.0.0.1"}, RouteWay::Outside).code, 0u);
    // Text with a shell-like tail is refused with 87 rather than passed to ip.
    EXPECT_EQ(routes.add({"10.1.1.1; reboot"}, RouteWay::Tunnel).code, 87u);
    std::string during = table();
    EXPECT_TRUE(has(during, "10.99.0.0/16 dev PEXLIN")) << during;
    EXPECT_TRUE(has(during, "10.7.0.0/16 dev PEXLIN")) << during;
    EXPECT_TRUE(has(during, "10.8.0.1 dev PEXLIN")) << during;
    EXPECT_TRUE(has(during, "203.0.113.1 via 10.50.0.1 dev outside0")) << during;
    EXPECT_TRUE(has(during, "198.51.100.7 via 10.50.0.1 dev outside0")) << during;
    // The loopback address was accepted but no route was made for it.
    EXPECT_FALSE(has(during, "127.0.0.1")) << during;

    // A removal of one list leaves the rest; a way that does not match removes nothing.
    ASSERT_EQ(routes.remove({"10.8.0.1"}, RouteWay::Outside).code, 0u);
    EXPECT_TRUE(has(table(), "10.8.0.1 dev PEXLIN"));
    ASSERT_EQ(routes.remove({"10.8.0.1", "10.7.0.0/16"}, RouteWay::Tunnel).code, 0u);
    during = table();
    EXPECT_FALSE(has(during, "10.8.0.1")) << during;
    EXPECT_FALSE(has(during, "10.7.0.0/16")) << during;
    // describe gives "<network> <way>" with hosts as /32; it is sorted because its order is not
    // relied on.
    auto held = routes.describe();
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"10.99.0.0/16 tunnel", "198.51.100.7/32 outside",
                                               "203.0.113.1/32 outside"}));

    // The tunnel took the default route (as pppd's replacedefaultroute does) and nothing put it back.
    ASSERT_TRUE(ran({kIpTool, "route", "del", "default"}));
    routes.restoreAll();
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(routes.describe().empty());
}

}  // namespace
