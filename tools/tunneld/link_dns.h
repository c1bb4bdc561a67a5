// The tunnel's DNS: the servers that PPP's IPCP handed out go onto the
// tunnel's link in systemd-resolved (org.freedesktop.resolve1 on the
// system bus: SetLinkDNS, SetLinkDomains, RevertLink); where resolved does
// not run, into a resolvconf record of the link (`resolvconf -a`, removed
// with `resolvconf -d`). Where neither is there the system has no DNS
// manager to tell, and pppd's own scripts do what the distribution set up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tunneld/tool_run.h"

namespace vt::tunneld {

// The DNS servers pppd logged when IPCP came up ("primary   DNS address
// a.b.c.d", "secondary DNS address a.b.c.d"), in that order, without
// repeats; only well-formed IPv4 addresses.
std::vector<std::string> dnsServersFromPppLog(const std::string& log);

struct LinkDnsPrograms {
    std::filesystem::path resolvconf = "/sbin/resolvconf";
};

class LinkDns {
public:
    explicit LinkDns(LinkDnsPrograms programs = {}) : programs_(std::move(programs)) {}
    ~LinkDns() = default;

    // Applies the servers (and a search domain when given) to the link;
    // the text says where they went ("systemd-resolved", "resolvconf") or
    // why they went nowhere.
    Outcome apply(const std::string& interfaceName, const std::vector<std::string>& servers,
                  const std::string& domain, const std::filesystem::path& recordFile);
    // Takes back what apply() did (before the link goes, while resolved still knows it).
    void revert();
    // Where the servers went: "resolved", "resolvconf" or empty.
    const std::string& manager() const { return manager_; }

private:
    std::string recordName() const { return interface_ + ".veltrane"; }

    LinkDnsPrograms programs_;
    std::string interface_;
    int interfaceIndex_ = 0;
    std::string manager_;
};

// Empties the system's DNS cache (resolved's FlushCaches); false with the
// reason when there is no cache to flush or the call failed.
bool flushDnsCaches(std::string& why);

}  // namespace vt::tunneld
