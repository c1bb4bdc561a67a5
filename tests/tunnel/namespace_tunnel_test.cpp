// The real tunnel backend end to end, between two network namespaces joined
// by a veth pair: a strongSwan responder with the pre-shared key in the
// "gateway" namespace, veltrane-tunneld (and through it charon, xl2tpd and
// pppd) in the "client" namespace, driven by the client's own backend over
// the helper's socket. Every address exists only inside the namespaces made
// here; the namespaces and every process in them are removed at the end,
// also when a check fails.
//
// How far a dial goes depends on the kernel: without ESP support the IKE
// security association is made and the ESP one cannot be installed (741);
// with ESP the security associations are installed and carry UDP 1701,
// and without PPP the dial then ends with 720; with PPP a gateway-side
// xl2tpd answers and the ppp interface "PEXLIN" comes up.
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "connection/phone_book.h"
#include "platform/linux/l2tp_ipsec_tunnel.h"
#include "platform/program_output.h"
#include "platform/linux/tunnel_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using namespace vt;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr char kIp[] = "/sbin/ip";
constexpr char kCharon[] = "/usr/sbin/charon-systemd";
constexpr char kSwanctl[] = "/usr/sbin/swanctl";
constexpr char kGatewayIp[] = "10.231.0.1";
constexpr char kClientIp[] = "10.231.0.2";
// The quote, backslash and blank make the key exercise the quoting of every file the helper
// writes.
constexpr char kKey[] = "ns-psk-4f9a\"\\ key";
constexpr char kPassword[] = "ns-pass-81";

// exitStatus stays -1 when the program could not be launched.
struct Ran {
    int exitStatus = -1;
    std::string output;
};

Ran run(const std::vector<std::string>& words)
{
    Ran result;
    const platform::ProgramOutput ran = platform::runProgramToText(words, result.output);
    result.exitStatus = ran.launchError ? -1 : ran.exitStatus;
    return result;
}

// Gives empty text when the file cannot be opened, such as the /proc files of a process that has
// just exited.
std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Permissions become owner read and write only, after the text is written.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// True when a "<n>(bytes)" counter of `ip -s xfrm state` is above zero.
bool someBytesCounted(const std::string& states)
{
    // Walks back from each "(bytes)" over the digits before it: in "1234(bytes)" the digits are
    // "1234", which has a non-zero digit and so returns true; "0(bytes)" does not.
    for (size_t at = states.find("(bytes)"); at != std::string::npos; at = states.find("(bytes)", at + 1)) {
        size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(states[digits - 1])))
            --digits;
        // digits < at requires at least one digit before the marker.
        if (digits < at && states.substr(digits, at - digits).find_first_not_of('0') != std::string::npos)
            return true;
    }
    return false;
}

// A UDP socket of the namespace `ns` (a socket belongs to the namespace it
// is made in), or -1.
int socketIn(const std::string& ns)
{
    int made = -1;
    // setns changes only the calling thread, so a short-lived thread enters the namespace and
    // makes the socket there, while the test thread stays where it was.
    std::thread([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0)
            made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (nsFd >= 0)
            ::close(nsFd);
    }).join();
    return made;
}

// Holds a UDP port of a namespace (any address) for its lifetime.
struct PortHolder {
    PortHolder(const std::string& ns, uint16_t port) : fd(socketIn(ns))
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        // held is false when either the socket or the bind failed, which the test checks before
        // dialling.
        held = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    }
    ~PortHolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    bool held = false;
};

// A UDP datagram from port 1701 in one namespace to port 1701 in the other;
// true when it arrived.
bool udpAcross(const std::string& from, const std::string& to, const std::string& toIp)
{
    const int sender = socketIn(from), receiver = socketIn(to);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    // Both ends use port 1701 on any address, so the datagram matches the udp/1701 traffic
    // selectors of the security associations.
    local.sin_port = remote.sin_port = htons(1701);
    ::inet_pton(AF_INET, toIp.c_str(), &remote.sin_addr);
    bool arrived = false;
    if (sender >= 0 && receiver >= 0 && ::bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        // A five-second receive limit keeps recv from blocking forever when nothing arrives.
        timeval limit{5, 0};
        ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const char probe[] = "l2tp-probe";
        ::sendto(sender, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
        char got[64] = {};
        // Arrived only if all 11 bytes, the terminating NUL included, came back unchanged.
        arrived = ::recv(receiver, got, sizeof got, 0) == sizeof probe && std::string(got) == probe;
    }
    for (const int fd : {sender, receiver}) {
        if (fd >= 0)
            ::close(fd);
    }
    return arrived;
}

class NamespaceTunnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each skip gives its reason, so a run without root or tools reports why nothing was
        // tested.
        if (::geteuid() != 0)
            GTEST_SKIP() << "making network namespaces needs root; this runs as uid " << ::geteuid();
        for (const char* program : {kIp, kCharon, kSwanctl, "/usr/sbin/xl2tpd", "/usr/sbin/pppd"}) {
            if (::access(program, X_OK) != 0)
                GTEST_SKIP() << program << " is not installed (./run.sh installs iproute2, charon-systemd, "
                             << "strongswan-swanctl, xl2tpd and ppp)";
        }
        const std::string id = std::to_string(::getpid());
        gatewayNs_ = "vtt-gw-" + id;
        clientNs_ = "vtt-cl-" + id;
        // The first namespace is made on its own: failing here means namespaces are unavailable
        // and the test skips; madeNamespaces_ is set only afterwards, and TearDown then deletes
        // whatever exists.
        const Ran made = run({kIp, "netns", "add", gatewayNs_});
        if (made.exitStatus != 0)
            GTEST_SKIP() << "network namespaces cannot be made here: " << made.output;
        madeNamespaces_ = true;
        // Link names carry the pid as well, since veth names live in the namespace where they are
        // made before being moved.
        const std::string gwLink = "vtg" + id, clLink = "vtc" + id;
        for (const std::vector<std::string>& step :
             std::vector<std::vector<std::string>>{{kIp, "netns", "add", clientNs_},
                                                   {kIp, "link", "add", gwLink, "type", "veth", "peer", "name", clLink},
                                                   {kIp, "link", "set", gwLink, "netns", gatewayNs_},
                                                   {kIp, "link", "set", clLink, "netns", clientNs_},
                                                   {kIp, "-n", gatewayNs_, "addr", "add", std::string(kGatewayIp) + "/24", "dev", gwLink},
                                                   {kIp, "-n", clientNs_, "addr", "add", std::string(kClientIp) + "/24", "dev", clLink},
                                                   {kIp, "-n", gatewayNs_, "link", "set", gwLink, "up"},
                                                   {kIp, "-n", clientNs_, "link", "set", clLink, "up"},
                                                   {kIp, "-n", gatewayNs_, "link", "set", "lo", "up"},
                                                   {kIp, "-n", clientNs_, "link", "set", "lo", "up"}}) {
            const Ran result = run(step);
            ASSERT_EQ(result.exitStatus, 0) << step[1] << " " << step[2] << ": " << result.output;
        }
        // The responder must be up and loaded before the helper dials it.
        startResponder();
        stateFolder_ = work_.path() / "tunneld";
        socket_ = work_.path() / "tunneld.sock";
        // The helper runs inside the client namespace; "--group nogroup" is the group the access
        // test relies on.
        ASSERT_TRUE(tunneld_.start({kIp, "netns", "exec", clientNs_, std::string(VT_BIN_DIR) + "/veltrane-tunneld",
                                    "--socket", socket_.string(), "--state-dir", stateFolder_.string(), "--group",
                                    "nogroup"}));
        // Waits for the helper to report its socket before any request is sent.
        ASSERT_TRUE(tunneld_.waitForOutput("listening on")) << tunneld_.output();
        // Points the backend at this helper's socket instead of a default one.
        env_.set(platform::kTunneldSocketVariable, socket_.string());
        phoneBook_ = work_.path() / "ras.pbk";
    }

    void TearDown() override
    {
        // Without namespaces, no processes or links were made.
        if (!madeNamespaces_)
            return;
        // Stops the helper first, then the responder.
        tunneld_.stop();
        responder_.stop();
        // Whatever still runs in the namespaces goes with them.
        for (const std::string& ns : {gatewayNs_, clientNs_}) {
            // Any pid ip still lists in the namespace is killed before the namespace is deleted.
            std::istringstream pids(run({kIp, "netns", "pids", ns}).output);
            for (pid_t pid; pids >> pid;)
                ::kill(pid, SIGKILL);
            run({kIp, "netns", "del", ns});
        }
    }

    void startResponder()
    {
        const fs::path folder = work_.path() / "gateway";
        fs::create_directories(folder);
        // A vici socket in the test folder keeps this charon and its swanctl calls apart from any
        // strongSwan the machine runs.
        responderVici_ = "unix://" + (folder / "charon.vici").string();
        responderConf_ = folder / "strongswan.conf";
        writeText(responderConf_, "charon-systemd { journal { default = -1 } }\n"
                                  "charon {\n  load_modular = yes\n  install_routes = no\n"
                                  "  plugins {\n    include /etc/strongswan.d/charon/*.conf\n"
                                  "    vici { socket = " + responderVici_ + " }\n    resolve { load = no }\n  }\n}\n");
        // Hex of each key byte, high nibble first: the quote, 0x22, gives "22", and a blank, 0x20,
        // gives "20".
        std::string hexKey = "0x";
        for (const unsigned char c : std::string(kKey)) {
            static const char digits[] = "0123456789abcdef";
            hexKey += digits[c >> 4];
            hexKey += digits[c & 0xf];
        }
        // IKEv1 with a pre-shared key and a transport-mode child for udp/1701, matching the
        // transport mode and traffic selectors the helper writes for its side.
        writeText(folder / "swanctl.conf",
                  "connections {\n  l2tp-gw {\n    version = 1\n    local_addrs = " + std::string(kGatewayIp) + "\n"
                  "    proposals = aes256-sha256-modp2048,aes128-sha1-modp2048\n"
                  "    local { auth = psk }\n    remote { auth = psk }\n"
                  "    children { l2tp { mode = transport\n      local_ts = dynamic[udp/1701]\n"
                  "      remote_ts = dynamic[udp/1701]\n      esp_proposals = aes256-sha256,aes128-sha1 } }\n"
                  "  }\n}\nsecrets { ike-gw { secret = " + hexKey + " } }\n");
        test::ChildProcess::Options options;
        options.environment["STRONGSWAN_CONF"] = responderConf_.string();
        ASSERT_TRUE(responder_.start({kIp, "netns", "exec", gatewayNs_, kCharon}, options));
        // Loading is retried every 20ms until the wait limit, since charon's vici socket appears
        // only some time after it starts.
        ASSERT_TRUE(test::eventually(
            [&] { return gatewaySwanctl({"--load-all", "--noprompt", "--file", (folder / "swanctl.conf").string()}).exitStatus == 0; },
            test::kWaitLimit, 20ms))
            << "the responder did not take its configuration: " << responder_.output();
    }

    // Every swanctl call goes to the responder's own vici socket.
    Ran gatewaySwanctl(std::vector<std::string> words)
    {
        std::vector<std::string> command{kIp, "netns", "exec", gatewayNs_, kSwanctl};
        command.insert(command.end(), words.begin(), words.end());
        command.push_back("--uri");
        command.push_back(responderVici_);
        return run(command);
    }

    // Runs ip in the client namespace and returns only its output.
    std::string inClient(std::vector<std::string> words)
    {
        words.insert(words.begin(), {kIp, "-n", clientNs_});
        return run(words).output;
    }

    // Writes the entry and dials it through the real backend.
    uint32_t dial(const std::string& gateway, const std::string& key, platform::TunnelHandle& handle)
    {
        PhoneBookEntry entry;
        entry.gateway = gateway;
        entry.whiteListInForce = true;  // no default route: nothing outside the namespaces changes
        EXPECT_EQ(WritePhoneBookEntry(phoneBook_, kTunnelEntryName, entry), 0u);
        // The key is stored separately from the entry, before the dial reads both.
        EXPECT_EQ(backend_.setPreSharedKey(phoneBook_, kTunnelEntryName, key), 0u);
        // The handle can be set even when the code is not 0, as the tests rely on to hang up after
        // a failed dial.
        return backend_.dial(phoneBook_, kTunnelEntryName, "ns-user", kPassword, handle);
    }

    // Processes whose command line or environment names the helper's state folder.
    std::vector<std::string> tunnelProcesses()
    {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            // cmdline and environ are NUL-separated, and the search runs over both joined
            // together.
            const std::string text = readText(entry.path() / "cmdline") + readText(entry.path() / "environ");
            // The trailing slash counts only processes naming something inside the folder, so the
            // helper itself, started with the bare folder as --state-dir, is never counted.
            if (text.find(stateFolder_.string() + "/") != std::string::npos)
                found.push_back(entry.path().filename().string() + ":" + readText(entry.path() / "comm"));
        }
        return found;
    }

    // After a hang-up, every process, session folder, ESP state and policy in the client namespace
    // must be gone.
    void expectNothingLeft()
    {
        EXPECT_TRUE(test::eventually([&] { return tunnelProcesses().empty(); }, test::kWaitLimit, 10ms))
            << ::testing::PrintToString(tunnelProcesses());
        EXPECT_TRUE(fs::is_empty(stateFolder_)) << "the session folder stays";
        EXPECT_EQ(inClient({"xfrm", "state"}), "");
        EXPECT_EQ(inClient({"xfrm", "policy"}), "");
    }

    bool kernelHasEsp()
    {
        const std::string key = "0x00112233445566778899aabbccddeeff";
        // A throwaway ESP state on unused addresses: if the kernel accepts it, ESP is available;
        // the keys are 16 bytes for cbc(aes) and 32 bytes for hmac(sha256) truncated to 128 bits.
        const bool added = run({kIp, "-n", clientNs_, "xfrm", "state", "add", "src", "10.231.7.1", "dst", "10.231.7.2",
                                "proto", "esp", "spi", "0x77", "mode", "transport", "enc", "cbc(aes)", key, "auth-trunc",
                                "hmac(sha256)", key + "00112233445566778899aabbccddeeff", "128"})
                               .exitStatus == 0;
        // Flushed at once so that expectNothingLeft later sees an empty state list.
        run({kIp, "-n", clientNs_, "xfrm", "state", "flush"});
        return added;
    }

    test::TempFolder work_;
    test::ScopedEnv env_;
    std::string gatewayNs_, clientNs_;
    bool madeNamespaces_ = false;
    test::ChildProcess responder_, tunneld_;
    std::string responderVici_;
    fs::path responderConf_, stateFolder_, socket_, phoneBook_;
    platform::L2tpIpsecTunnel backend_;
};

TEST_F(NamespaceTunnelTest, DialMakesTheSecurityAssociationAndHangUpRemovesEverything)
{
    // Probed before dialling, since the outcome the test expects depends on it.
    const bool esp = kernelHasEsp();
    platform::TunnelHandle handle = 0;
    const uint32_t code = dial(kGatewayIp, kKey, handle);
    ASSERT_NE(handle, 0u) << backend_.failureText();

    // The responder holds an IKE security association made with the key.
    const std::string sas = gatewaySwanctl({"--list-sas"}).output;
    EXPECT_NE(sas.find("ESTABLISHED, IKEv1"), std::string::npos) << sas;

    // What the helper wrote and started: root-only files, daemons that got
    // no secret on their command line or in their environment.
    const fs::path session = fs::directory_iterator(stateFolder_)->path();
    for (const char* name : {"swanctl.conf", "strongswan.conf", "xl2tpd.conf", "options.ppp"}) {
        struct stat info {};
        ASSERT_EQ(::stat((session / name).c_str(), &info), 0) << name;
        // Owner read and write only, owned by root.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(info.st_uid, 0u) << name;
    }
    // Searching for the raw key in the file shows it was not written verbatim.
    EXPECT_EQ(readText(session / "swanctl.conf").find(kKey), std::string::npos) << "the key is stored as hex";
    const std::vector<std::string> daemons = tunnelProcesses();
    EXPECT_GE(daemons.size(), 2u) << "charon and xl2tpd run";
    std::error_code ignored;
    // Every process on the machine is searched, not only those of the namespaces.
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string text = readText(entry.path() / "cmdline") + readText(entry.path() / "environ");
        EXPECT_EQ(text.find(kPassword), std::string::npos) << entry.path();
        // Only the key's plain prefix is searched, which also catches escaped copies of its quote
        // and backslash part.
        EXPECT_EQ(text.find("ns-psk-4f9a"), std::string::npos) << entry.path();
    }

    if (!esp) {
        // Without ESP the dial ends with the no-IPsec code, and the text names the kernel option.
        EXPECT_EQ(code, platform::kTunnelErrorNoIpsecSupport) << backend_.failureText();
        EXPECT_NE(backend_.failureText().find("CONFIG_INET_ESP"), std::string::npos) << backend_.failureText();
    } else {
        // ESP in transport mode carries UDP 1701 between the two.
        EXPECT_NE(inClient({"xfrm", "state"}).find("mode transport"), std::string::npos);
        // The probe crossing after the dial, and the byte counters below being above zero, show it
        // went through ESP.
        EXPECT_TRUE(udpAcross(clientNs_, gatewayNs_, kGatewayIp));
        EXPECT_TRUE(someBytesCounted(inClient({"-s", "xfrm", "state"})));
        // A non-zero code here may only be the missing-PPP one; 0 means the PPP interface came up.
        if (code != 0) {
            EXPECT_EQ(code, platform::kTunnelErrorNoPppSupport) << backend_.failureText();
            EXPECT_NE(backend_.failureText().find("CONFIG_PPP"), std::string::npos) << backend_.failureText();
        }
    }
    platform::TunnelState state;
    // The connection stays known after the dial, whatever its code.
    EXPECT_EQ(backend_.connectionState(handle, state), 0u);
    std::vector<platform::TunnelConnection> connections;
    size_t needed = 0;
    EXPECT_EQ(backend_.enumConnections(4, connections, needed), 0u);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].entryName, kTunnelEntryName);

    EXPECT_EQ(backend_.hangUp(handle), 0u) << backend_.failureText();
    // After the hang-up the handle is unknown to the helper.
    EXPECT_EQ(backend_.connectionState(handle, state), platform::kTunnelErrorInvalidHandle);
    expectNothingLeft();
    // The gateway was told: its IKE security association has gone too.
    EXPECT_TRUE(test::eventually([&] { return gatewaySwanctl({"--list-sas"}).output.find("ESTABLISHED") ==
                                              std::string::npos; },
                                 test::kWaitLimit, 20ms));
}

TEST_F(NamespaceTunnelTest, WrongKeyUnreachableGatewayAndTakenPortsFailWithTheirCodes)
{
    struct Case {
        const char* what;
        const char* gateway;
        const char* key;
        uint32_t code;
        const char* text;
        uint16_t heldPort = 0;  // a port another program holds in the client's namespace
    };
    for (const Case& c : {Case{"wrong key", kGatewayIp, "not-the-key", platform::kTunnelErrorSecurityLayer,
                               "did not accept the pre-shared key"},
                          Case{"no route to the gateway", "10.231.9.9", kKey, platform::kTunnelErrorRemoteNotResponding,
                               "no route to the gateway 10.231.9.9"},
                          Case{"IKE port taken", kGatewayIp, kKey, platform::kTunnelErrorPortInUse, "UDP port 500", 500},
                          Case{"L2TP port taken", kGatewayIp, kKey, platform::kTunnelErrorPortInUse, "UDP port 1701",
                               1701}}) {
        SCOPED_TRACE(c.what);
        // An optional holder releases the port at the end of each iteration.
        std::optional<PortHolder> holder;
        if (c.heldPort) {
            holder.emplace(clientNs_, c.heldPort);
            ASSERT_TRUE(holder->held);
        }
        platform::TunnelHandle handle = 0;
        EXPECT_EQ(dial(c.gateway, c.key, handle), c.code) << backend_.failureText();
        EXPECT_NE(backend_.failureText().find(c.text), std::string::npos) << backend_.failureText();
        // The test expects the hang-up of a failed dial's handle to succeed as well.
        EXPECT_EQ(backend_.hangUp(handle), 0u);
        expectNothingLeft();
    }
}

// A hang-up while the dial still waits for a gateway that never answers
// (an address on the link that nobody holds) ends the dial with 631 at once
// and leaves nothing behind.
TEST_F(NamespaceTunnelTest, HangUpDuringTheDialEndsIt)
{
    uint32_t code = 0;
    platform::TunnelHandle dialled = 0;
    // Dials on another thread an address on the /24 link that nobody holds, so the dial keeps
    // waiting for an answer.
    std::thread dialling([&] { code = dial("10.231.0.3", kKey, dialled); });
    std::vector<platform::TunnelConnection> connections;
    // Waits until the entry shows Connecting and its processes run, so the hang-up lands during
    // the dial.
    ASSERT_TRUE(test::eventually(
        [&] {
            size_t needed = 0;
            return backend_.enumConnections(4, connections, needed) == 0 && connections.size() == 1 &&
                   connections[0].state == platform::TunnelState::Connecting && !tunnelProcesses().empty();
        },
        test::kWaitLimit, 10ms));
    platform::L2tpIpsecTunnel other;  // another thread of the client, as the teardown's
    EXPECT_EQ(other.hangUp(connections[0].handle), 0u) << other.failureText();
    // The join returns only once the dial has ended because of the hang-up.
    dialling.join();
    EXPECT_EQ(code, platform::kTunnelErrorUserDisconnected) << backend_.failureText();
    EXPECT_EQ(dialled, connections[0].handle);
    platform::TunnelState state;
    EXPECT_EQ(backend_.connectionState(dialled, state), platform::kTunnelErrorInvalidHandle);
    expectNothingLeft();
}

// Requests the helper does not accept are refused with a reason and change
// nothing.
TEST_F(NamespaceTunnelTest, BadRequestsAreRefusedAndChangeNothing)
{
    // Builds a valid DIAL with all six fields and replaces one of them with value, or leaves it
    // out when value is empty: dialWith("psk", "") has no psk field.
    const auto dialWith = [](std::string field, std::string value) {
        platform::TunnelMessage message{"DIAL", {}};
        for (const auto& [name, standard] : std::vector<std::pair<std::string, std::string>>{
                 {"entry", "PEXLIN"}, {"gateway", kGatewayIp}, {"user", "u"}, {"password", "p"}, {"psk", "k"},
                 {"defaultroute", "0"}}) {
            if (name != field)
                message.add(name, standard);
            else if (!value.empty())
                message.add(name, value);
        }
        return message;
    };
    // Path-like and over-long entries, an option-like gateway, a gateway with a blank,
    // defaultroute 2, a missing psk, a tab in the user name, a non-numeric handle and an unknown
    // verb.
    for (const platform::TunnelMessage& request :
         {dialWith("entry", "../../etc"), dialWith("entry", "PEXLIN-way-too-long"), dialWith("gateway", "-oProxy=x"),
          dialWith("gateway", "a b"), dialWith("defaultroute", "2"), dialWith("psk", ""), dialWith("user", "bad\tname"),
          platform::TunnelMessage{"HANGUP", {{"handle", "x1"}}}, platform::TunnelMessage{"REBOOT", {}}}) {
        SCOPED_TRACE(request.verb + " " + ::testing::PrintToString(request.fields));
        platform::TunnelMessage reply;
        // 0 means the request and reply travelled; the refusal itself is in the reply.
        ASSERT_EQ(backend_.request(request, 10000, reply), 0u);
        EXPECT_EQ(reply.verb, "FAIL");
        EXPECT_EQ(reply.get("code"), "87");
        EXPECT_FALSE(reply.get("text").empty());
    }
    // A refused request leaves no session folder and starts no process.
    EXPECT_TRUE(fs::is_empty(stateFolder_));
    EXPECT_TRUE(tunnelProcesses().empty());
}

// What another user may do, asked from a child process that runs as that
// user: "<verb> <code>" of the reply and its connections.
std::string askAs(uid_t uid, gid_t gid, const platform::TunnelMessage& request)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Supplementary groups and the gid are dropped before the uid, since after setuid the
        // process could no longer change them; exit 3 writes nothing, so the answer is empty.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        platform::TunnelMessage reply;
        platform::L2tpIpsecTunnel caller;
        caller.request(request, 10000, reply);
        // A reply with no code field gives "OK " with its trailing blank, and each connection
        // field adds its value.
        std::string answer = reply.verb + " " + reply.get("code");
        for (const auto& [name, value] : reply.fields) {
            if (name == "connection")
                answer += " " + value;
        }
        [[maybe_unused]] const ssize_t wrote = ::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[256];
    // Reads until end of file, which comes once the child exits and its write end closes.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

// Root and the members of the helper's group (here "nogroup", whose member
// is nobody) may use it; anyone else gets 5. A member sees and ends only
// its own tunnels and cannot replace another user's.
TEST_F(NamespaceTunnelTest, OnlyRootAndTheGroupAndOnlyTheirOwnTunnels)
{
    // Both may reach the socket; the helper decides by the credentials.
    ::chmod(socket_.c_str(), 0666);
    ::chmod(work_.path().c_str(), 0755);
    constexpr uid_t kNobody = 65534;
    const platform::TunnelMessage list{"LIST", {}};
    // A uid outside the helper's group is refused with 5.
    EXPECT_EQ(askAs(12345, 12345, list), "FAIL 5");
    // nobody may list, and "OK " with nothing after it means no connections are listed.
    EXPECT_EQ(askAs(kNobody, kNobody, list), "OK ");

    platform::TunnelHandle rootTunnel = 0;
    dial(kGatewayIp, kKey, rootTunnel);
    ASSERT_NE(rootTunnel, 0u) << backend_.failureText();
    const std::string handle = std::to_string(rootTunnel);
    // Root's tunnel does not appear in nobody's list.
    EXPECT_EQ(askAs(kNobody, kNobody, list), "OK ");
    EXPECT_EQ(askAs(kNobody, kNobody, {"HANGUP", {{"handle", handle}}}), "FAIL 5");
    EXPECT_EQ(askAs(kNobody, kNobody, {"STATE", {{"handle", handle}}}), "FAIL 5");
    // The entry is already in use by root's tunnel, and nobody's dial of the same entry fails with
    // 602 rather than replacing it.
    EXPECT_EQ(askAs(kNobody, kNobody,
                    {"DIAL",
                     {{"entry", "PEXLIN"}, {"gateway", kGatewayIp}, {"user", "u"}, {"password", "p"}, {"psk", "k"},
                      {"defaultroute", "0"}}}),
              "FAIL 602");
    platform::TunnelState state;
    // None of nobody's requests touched root's tunnel.
    EXPECT_EQ(backend_.connectionState(rootTunnel, state), 0u) << "root's tunnel stays";
    EXPECT_EQ(backend_.hangUp(rootTunnel), 0u);
    expectNothingLeft();
}

}  // namespace
