#include "platform/host_info.h"

#include <atomic>

namespace vt::platform {

// The real port of this platform; defined in linux/host_info.cpp.
HostInfo& defaultHostInfo();

namespace {
std::atomic<HostInfo*> g_hostInfo{nullptr};
}

HostInfo& hostInfo()
{
    HostInfo* installed = g_hostInfo.load(std::memory_order_acquire);
    return installed ? *installed : defaultHostInfo();
}

void setHostInfo(HostInfo* info) { g_hostInfo.store(info, std::memory_order_release); }

}  // namespace vt::platform
