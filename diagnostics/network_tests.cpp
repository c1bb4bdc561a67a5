/*
 * Builds the text of the network tests. Each target that is not a dotted IPv4 address is resolved
 * to its first address, and every usable address gets three ICMP echoes through one echo handle.
 * The lines for each target are appended to the file in one write. A target that cannot be
 * resolved, holds an invalid address or cannot get an echo handle adds one explanatory line, and
 * the loop moves on to the next target.
 */
#include "diagnostics/network_tests.h"

#include "core/text.h"
#include "diagnostics/bundle_files.h"
#include "orch/ipv4.h"
#include "platform/error_codes.h"
#include "platform/icmp_echo.h"
#include "platform/resolver.h"

namespace vt {

namespace {

constexpr uint32_t kEchoTimeoutMs = 1000;
constexpr int kEchoCount = 3;

// Makes 32 bytes: the 11 characters of "Data Buffer" followed by 21 zero bytes.
std::string echoPayload()
{
    std::string payload(32, '\0');
    const std::string_view text = "Data Buffer";
    payload.replace(0, text.size(), text);
    return payload;
}

bool isDottedAddress(const std::string& text) { return IsIpv4Literal(text); }

}  // namespace

std::vector<std::string> DiagnosisTargets()
{
    return splitList(deploymentValue(deployment::kDiagnosisTargets));
}

bool WriteNetworkLog(const std::filesystem::path& file, const std::vector<std::string>& targets)
{
    bool reached = false;
    // The access-denied hint is written at most once per call, however many targets fail the same
    // way.
    bool explained = false;
    const std::string payload = echoPayload();
    for (const std::string& target : targets) {
        std::string address = target;
        const bool domain = !isDottedAddress(target);
        if (domain) {
            const platform::Ipv4Lookup lookup = platform::resolver().resolveIpv4(target);
            if (lookup.lookupError != 0 || lookup.addresses.empty()) {
                AppendUtf16File(file, format("Can not resolve domain %s\n", target.c_str()));
                continue;
            }
            address = lookup.addresses.front();
            // Only the part before a comma is kept, so an entry such as "a,b" is pinged as "a".
            if (const size_t comma = address.find(','); comma != std::string::npos)
                address.resize(comma);
        }
        if (!IsIpv4Literal(address) || address == "0.0.0.0") {
            AppendUtf16File(file, format("Invalid IP addr %s in diagnosis\n", address.c_str()));
            continue;
        }
        uint32_t error = 0;
        const auto echo = platform::openIcmpEcho(error);
        if (!echo) {
            std::string text = format("Failed to open an ICMP socket for %s with error code %u\n", address.c_str(), error);
            if (error == platform::kErrorAccessDenied && !explained) {
                text += "(this user may not send ICMP echo requests: the kernel setting "
                        "net.ipv4.ping_group_range does not include its groups)\n";
                explained = true;
            }
            AppendUtf16File(file, text);
            continue;
        }
        std::string text = domain ? format("Pinging %s [%s] with 32 bytes of data:\n", target.c_str(), address.c_str())
                                  : format("Pinging %s with 32 bytes of data:\n", address.c_str());
        // One reply out of the three, for any target, makes the whole call return true. An empty
        // target list returns false and writes nothing.
        for (int i = 0; i < kEchoCount; ++i) {
            const platform::EchoReply reply = echo->echo(address, payload, kEchoTimeoutMs);
            if (reply.error == 0) {
                reached = true;
                text += format("Reply from %s: bytes=32 time=%u ms\n", address.c_str(), reply.roundTripMs);
            } else {
                text += platform::icmpErrorText(reply.error) + "\n";
            }
        }
        AppendUtf16File(file, text);
    }
    return reached;
}

}  // namespace vt
