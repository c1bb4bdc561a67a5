/*
 * Turns orchsim's argument list into Options and keeps the listener on loopback. parseOptions
 * walks argv once: it sets flags, takes the next argument as the value of --listen, --scenario,
 * --state-dir and --keep-alive, and hands --listen to parseListen. parseListen splits HOST:PORT or
 * [ADDRESS]:PORT and accepts the host only when isLoopbackLiteral does. Both parsers report the
 * first problem through `error` and return false, and options set before that problem stay set.
 * kUsage is the help text a caller prints.
 */
#include "tools/orchsim/options.h"

#include <arpa/inet.h>

#include <cstring>

namespace vt::orchsim {

const char* const kUsage =
    "usage: orchsim [--listen HOST:PORT] [--tls] [--keep-alive SECONDS] [--scenario FILE] [--state-dir DIR]\n"
    "  --listen     a loopback address and port (default 127.0.0.1:0, 0 = ephemeral; IPv6 as [::1]:PORT)\n"
    "  --tls        serve HTTPS with a certificate authority made at start\n"
    "  --keep-alive idle seconds before a kept-alive connection is closed (default 5, 1 to 3600)\n"
    "  --scenario   JSON scenario (default: customer \"demo\", user \"alice\" / \"Secret123\")\n"
    "  --state-dir  folder for ca.pem and journal.jsonl (created when missing)\n"
    "Prints the base URL on the first line of stdout and, with --tls, the CA\n"
    "certificate's path on the second. SIGTERM or SIGINT stop it.\n";

bool isLoopbackLiteral(const std::string& host)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

namespace {

bool parseListen(const std::string& text, Options& options, std::string& error)
{
    std::string host;
    std::string port;
    // The bracket form lets an IPv6 address keep its own colons: "[::1]:8080" gives host "::1" and
    // port "8080". A missing ']', or no ':' right after it, is refused.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen: expected [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            error = "--listen: expected HOST:PORT";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host == "localhost")
        host = "127.0.0.1";
    if (!isLoopbackLiteral(host)) {
        error = "--listen: orchsim listens on loopback addresses only (127.0.0.0/8, ::1), not " + host;
        return false;
    }
    // Allowing at most five digits bounds the value before std::stoi, so it cannot overflow int. A
    // port of 0 is allowed and asks for an ephemeral port.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        error = "--listen: bad port " + port;
        return false;
    }
    options.host = host;
    options.port = std::stoi(port);
    return true;
}

} // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    // A repeated option overwrites the earlier value. --help only sets a flag, so the remaining
    // arguments are still checked and can still fail.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--tls") {
            options.tls = true;
            continue;
        }
        if (option != "--listen" && option != "--scenario" && option != "--state-dir" && option != "--keep-alive") {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        // The next argument becomes the value even when it starts with "--".
        const std::string value = argv[++i];
        if (option == "--listen" && !parseListen(value, options, error))
            return false;
        if (option == "--scenario")
            options.scenarioFile = value;
        if (option == "--state-dir")
            options.stateDir = value;
        if (option == "--keep-alive") {
            // Allowing at most four digits keeps std::stoi in range before the 1 to 3600 check.
            if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) < 1 || std::stoi(value) > 3600) {
                error = "--keep-alive: expected whole seconds from 1 to 3600";
                return false;
            }
            options.keepAliveSeconds = std::stoi(value);
        }
    }
    return true;
}

} // namespace vt::orchsim
