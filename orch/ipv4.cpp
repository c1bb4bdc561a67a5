/*
 * Checks IPv4 literals by scanning digits and dots, and resolves a host to its IPv4 addresses
 * through the platform resolver. Resolver failures are turned into text.
 */
#include "orch/ipv4.h"

#include "core/text.h"
#include "platform/resolver.h"

namespace vt {

bool IsIpv4Literal(std::string_view text)
{
    const size_t length = utf16Length(text);
    if (length < 7 || length > 15)
        return false;
    unsigned part = 0;
    bool partHasDigit = false;
    for (const char c : text) {
        if (c == '.') {
            if (!partHasDigit)
                return false;
            part = 0;
            partHasDigit = false;
        } else if (c >= '0' && c <= '9') {
            // A part is rejected as soon as it passes 255, so "256" fails on its third digit.
            // Leading zeros such as "010" are accepted.
            part = part * 10 + static_cast<unsigned>(c - '0');
            if (part > 255)
                return false;
            partHasDigit = true;
        } else {
            return false;
        }
    }
    // This rejects a trailing dot, just as the dot branch rejects an empty part.
    return partHasDigit;
}

bool ResolveIpv4List(const std::string& host, std::string& text)
{
    text.clear();
    const platform::Ipv4Lookup lookup = platform::resolver().resolveIpv4(host);
    // The lookup error is checked before the render error, and only the first one found is
    // reported.
    if (lookup.lookupError != 0) {
        text = format("Failed to call GetAddrInfo with error code %u", lookup.lookupError);
        return false;
    }
    if (lookup.renderError != 0) {
        text = format("Failed to call WSAAddressToString with error code %u", lookup.renderError);
        return false;
    }
    for (size_t i = 0; i < lookup.addresses.size(); ++i) {
        if (i > 0)
            text += ',';
        text += lookup.addresses[i];
    }
    return true;
}

}  // namespace vt
