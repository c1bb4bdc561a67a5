// Name resolution: a host name (or address literal) to its IPv4 addresses.
// The Linux side uses getaddrinfo; tests install a fake
// (tests/support/fake_resolver.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

struct Ipv4Lookup {
    // Non-zero when the name lookup failed, in Winsock numbering (11001 host
    // not found, 11002 try again, 11003 non-recoverable, 11004 no data, ...).
    uint32_t lookupError = 0;
    // Non-zero when a returned address could not be rendered as text.
    uint32_t renderError = 0;
    // Every IPv4 address of the answer in the resolver's order, each once per
    // answer entry, dotted decimal. Addresses of other families are left out:
    // a name with only IPv6 addresses gives an empty list and no error.
    std::vector<std::string> addresses;
};

class Resolver {
public:
    virtual ~Resolver() = default;
    // Blocks until the system resolver answers; any thread may call it.
    virtual Ipv4Lookup resolveIpv4(const std::string& host) = 0;
};

// The process's resolver: the system one unless a test installed another.
Resolver& resolver();
void setResolver(Resolver* resolver);  // nullptr restores the system resolver

}  // namespace vt::platform
