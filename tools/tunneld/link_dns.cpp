/*
 * Hands the DNS servers that pppd logged to the system resolver for one interface, and takes them
 * back at hang-up. dnsServersFromPppLog pulls IPv4 addresses out of the pppd log. LinkDns::apply
 * tries systemd-resolved over the system D-Bus first and falls back to resolvconf with a record
 * file. It remembers in manager_ which one took the servers, so revert undoes them the same way.
 * Every bus call goes through callResolved with a 5 s timeout, and the sd-bus objects are released
 * by the unique_ptr deleters.
 */
#include "tools/tunneld/link_dns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/linux/daemon_process.h"

namespace vt::tunneld {

namespace {

constexpr char kResolved[] = "org.freedesktop.resolve1";
constexpr char kResolvedPath[] = "/org/freedesktop/resolve1";
constexpr char kResolvedManager[] = "org.freedesktop.resolve1.Manager";
// Five seconds, expressed in the microseconds that sd_bus_call takes.
constexpr uint64_t kBusCallMicros = 5'000'000;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageCloser {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageCloser>;

// The system bus (DBUS_SYSTEM_BUS_ADDRESS when set), or null with the reason.
Bus systemBus(std::string& why)
{
    sd_bus* bus = nullptr;
    const int result = sd_bus_open_system(&bus);
    if (result < 0) {
        why = "no system bus: " + std::string(std::strerror(-result));
        return nullptr;
    }
    return Bus(bus);
}

// One call to resolved's manager; `fill` appends the arguments. False with the reason.
template <typename Fill>
bool callResolved(sd_bus* bus, const char* method, Fill fill, std::string& why)
{
    sd_bus_message* raw = nullptr;
    // sd-bus returns negative errno values, so the sign is flipped for strerror.
    int result = sd_bus_message_new_method_call(bus, &raw, kResolved, kResolvedPath, kResolvedManager, method);
    if (result < 0) {
        why = std::strerror(-result);
        return false;
    }
    Message message(raw);
    // fill follows the same convention: negative errno on failure, zero or more on success.
    result = fill(message.get());
    if (result < 0) {
        why = std::strerror(-result);
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    result = sd_bus_call(bus, message.get(), kBusCallMicros, &error, nullptr);
    if (result < 0) {
        // The bus error's own message is preferred to the bare errno text; the reply itself is not
        // kept.
        why = error.message ? error.message : std::strerror(-result);
        sd_bus_error_free(&error);
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> dnsServersFromPppLog(const std::string& log)
{
    std::vector<std::string> servers;
    // Each label is searched to the end of the log, primary before secondary. Text that inet_pton
    // rejects as IPv4, and repeats, are dropped, so the same server logged twice on reconnects
    // appears once.
    for (const char* label : {"primary   DNS address ", "secondary DNS address "}) {
        size_t at = 0;
        while ((at = log.find(label, at)) != std::string::npos) {
            at += std::strlen(label);
            // The address ends at a space or line break, or at the end of the log.
            const size_t end = log.find_first_of(" \r\n", at);
            const std::string address = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            in_addr parsed{};
            if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1 &&
                std::find(servers.begin(), servers.end(), address) == servers.end())
                servers.push_back(address);
        }
    }
    return servers;
}

Outcome LinkDns::apply(const std::string& interfaceName, const std::vector<std::string>& servers,
                       const std::string& domain, const std::filesystem::path& recordFile)
{
    // Stored first, so they describe this link even when apply returns early.
    interface_ = interfaceName;
    interfaceIndex_ = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
    // Having no servers is not an error: it returns code 0 with a note.
    if (servers.empty())
        return {0, "the gateway offered no DNS server"};
    if (interfaceIndex_ <= 0)
        return {6, "the interface " + interfaceName + " is gone"};

    std::string why;
    if (Bus bus = systemBus(why)) {
        const bool set = callResolved(
            bus.get(), "SetLinkDNS",
            [&](sd_bus_message* message) {
                int result = sd_bus_message_append(message, "i", interfaceIndex_);
                // Each later append runs only while result is nonnegative, so the first failure is
                // kept and returned. Each server becomes one (family, bytes) record of 4 bytes
                // inside the a(iay) array.
                result = result < 0 ? result : sd_bus_message_open_container(message, 'a', "(iay)");
                for (const std::string& server : servers) {
                    in_addr address{};
                    ::inet_pton(AF_INET, server.c_str(), &address);
                    result = result < 0 ? result : sd_bus_message_open_container(message, 'r', "iay");
                    result = result < 0 ? result : sd_bus_message_append(message, "i", AF_INET);
                    result = result < 0 ? result : sd_bus_message_append_array(message, 'y', &address, sizeof address);
                    result = result < 0 ? result : sd_bus_message_close_container(message);
                }
                return result < 0 ? result : sd_bus_message_close_container(message);
            },
            why);
        // The domain is set only after the servers. Its result is ignored: whether resolved is the
        // manager depends on set alone.
        if (set && !domain.empty()) {
            callResolved(
                bus.get(), "SetLinkDomains",
                [&](sd_bus_message* message) {
                    // One (domain, false) pair, where false marks it as a search domain and not a
                    // routing-only one.
                    return sd_bus_message_append(message, "ia(sb)", interfaceIndex_, 1, domain.c_str(), 0);
                },
                why);
        }
        if (set) {
            manager_ = "resolved";
            return {0, "systemd-resolved"};
        }
    }

    // Reached when there is no bus or SetLinkDNS failed; why then holds that reason for the
    // message.
    if (::access(programs_.resolvconf.c_str(), X_OK) != 0)
        return {0, "neither systemd-resolved (" + why + ") nor resolvconf is there to take the DNS servers"};
    std::string record;
    for (const std::string& server : servers)
        record += "nameserver " + server + "\n";
    if (!domain.empty())
        record += "search " + domain + "\n";
    if (!writePrivate(recordFile, record))
        return {87, "the DNS record cannot be written to " + recordFile.string()};
    platform::ChildProgram resolvconf;
    platform::ProgramStart start;
    // resolvconf -a reads the record from its standard input, here the record file, under
    // recordName().
    start.arguments = {programs_.resolvconf.string(), "-a", recordName()};
    start.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    start.input = recordFile;
    if (resolvconf.start(start) != 0 || !resolvconf.wait(kToolLimit) || resolvconf.exitStatus() != 0)
        return {87, "resolvconf did not take the DNS servers"};
    manager_ = "resolvconf";
    return {0, "resolvconf"};
}

void LinkDns::revert()
{
    if (manager_ == "resolved") {
        std::string why;
        if (Bus bus = systemBus(why)) {
            callResolved(
                bus.get(), "RevertLink",
                [&](sd_bus_message* message) { return sd_bus_message_append(message, "i", interfaceIndex_); }, why);
        }
    } else if (manager_ == "resolvconf") {
        // -d deletes the record under the same name that apply added.
        runTool({programs_.resolvconf.string(), "-d", recordName(), "-f"});
    }
    // manager_ is cleared in every case, so a second revert does nothing.
    manager_.clear();
}

bool flushDnsCaches(std::string& why)
{
    Bus bus = systemBus(why);
    if (!bus)
        return false;
    // FlushCaches takes no arguments, so the fill function appends nothing.
    return callResolved(bus.get(), "FlushCaches", [](sd_bus_message*) { return 0; }, why);
}

}  // namespace vt::tunneld
