#include "platform/hive.h"

#include <atomic>

namespace vt::platform {

// The SQLite hive at its default place ($XDG_CONFIG_HOME/pexlin/registry.db);
// defined in linux/sqlite_hive.cpp.
Hive& defaultHive();

namespace {
std::atomic<Hive*> g_hive{nullptr};
}

Hive& hive()
{
    Hive* installed = g_hive.load(std::memory_order_acquire);
    return installed ? *installed : defaultHive();
}

void setHive(Hive* hive) { g_hive.store(hive, std::memory_order_release); }

}  // namespace vt::platform
