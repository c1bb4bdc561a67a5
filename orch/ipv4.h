// IPv4 helpers: recognising an address literal and turning a host name into
// its IPv4 addresses (through the resolver port of platform/resolver.h).
// No shared state: any thread may call these.
#pragma once

#include <string>
#include <string_view>

namespace vt {

// True when the text has 7 to 15 characters and consists only of
// "."-separated decimal numbers, each at most 255 ("10.1.2.3").
bool IsIpv4Literal(std::string_view text);

// Resolves `host` and joins its IPv4 addresses with "," (no trailing ",";
// other families skipped; a name with only IPv6 addresses gives "" and
// true). On failure returns false and `text` holds "Failed to call
// GetAddrInfo with error code %u" or "Failed to call WSAAddressToString with
// error code %u". Blocks on the resolver.
bool ResolveIpv4List(const std::string& host, std::string& text);

}  // namespace vt
