#include "platform/resolver.h"

#include <atomic>

namespace vt::platform {

// The system resolver of this platform; defined in linux/resolver.cpp.
Resolver& defaultResolver();

namespace {
std::atomic<Resolver*> g_resolver{nullptr};
}

Resolver& resolver()
{
    Resolver* installed = g_resolver.load(std::memory_order_acquire);
    return installed ? *installed : defaultResolver();
}

void setResolver(Resolver* resolver) { g_resolver.store(resolver, std::memory_order_release); }

}  // namespace vt::platform
