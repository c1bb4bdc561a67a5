// The system resolver through getaddrinfo, with its failures reported in
// the Winsock numbering that the rest of the client logs.
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vt::platform {

namespace {

// Failure numbers in the Winsock numbering, used in place of the getaddrinfo codes.
constexpr uint32_t kWsaNotEnoughMemory = 8;
constexpr uint32_t kWsaInvalidArgument = 10022;
constexpr uint32_t kWsaSocketTypeNotSupported = 10044;
constexpr uint32_t kWsaFamilyNotSupported = 10047;
constexpr uint32_t kWsaTypeNotFound = 10109;
constexpr uint32_t kWsaHostNotFound = 11001;
constexpr uint32_t kWsaTryAgain = 11002;
constexpr uint32_t kWsaNoRecovery = 11003;
constexpr uint32_t kWsaNoData = 11004;

// Both EAI_NODATA and EAI_ADDRFAMILY, defined only on some systems, map to no-data; any code not
// listed falls back to no-recovery.
uint32_t winsockError(int eai)
{
    switch (eai) {
    case EAI_NONAME: return kWsaHostNotFound;
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_FAIL: return kWsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA: return kWsaNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kWsaNoData;
#endif
    case EAI_FAMILY: return kWsaFamilyNotSupported;
    case EAI_SOCKTYPE: return kWsaSocketTypeNotSupported;
    case EAI_SERVICE: return kWsaTypeNotFound;
    case EAI_MEMORY: return kWsaNotEnoughMemory;
    case EAI_BADFLAGS: return kWsaInvalidArgument;
    default: return kWsaNoRecovery;
    }
}

// Holds no state, so the one shared instance serves every caller.
class SystemResolver final : public Resolver {
public:
    // Only IPv4 entries are kept, so a host with nothing but IPv6 addresses gives no lookup error
    // and an empty address list.
    Ipv4Lookup resolveIpv4(const std::string& host) override
    {
        Ipv4Lookup result;
        // Any family; one stream entry per address (without a socket type
        // glibc repeats every address once per type).
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc != 0) {
            result.lookupError = winsockError(rc);
            return result;
        }
        for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
            // Skips entries of any other family and any without an address.
            if (entry->ai_family != AF_INET || !entry->ai_addr)
                continue;
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            char text[INET_ADDRSTRLEN] = {};
            // A failed conversion clears the list, so the caller gets either every address or
            // none.
            if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
                result.renderError = kWsaInvalidArgument;
                result.addresses.clear();
                break;
            }
            result.addresses.emplace_back(text);
        }
        freeaddrinfo(list);
        return result;
    }
};

}  // namespace

// Created on the first call and shared by all callers for the rest of the process.
Resolver& defaultResolver()
{
    static SystemResolver instance;
    return instance;
}

}  // namespace vt::platform
