/*
 * Holds the process-wide hive pointer, falling back to defaultHive() when none is installed, and
 * routes hive notices to a handler. Until a handler is set, notices are queued, keeping the newest
 * 16, and the queue is handed to the next handler installed.
 */
#include "platform/hive.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace vt::platform {

// The SQLite hive at its default place ($XDG_CONFIG_HOME/pexlin/registry.db);
// defined in linux/sqlite_hive.cpp.
Hive& defaultHive();

namespace {
std::atomic<Hive*> g_hive{nullptr};

constexpr size_t kKeptNotices = 16;
std::mutex g_noticeMutex;
HiveNoticeHandler g_noticeHandler = nullptr;
std::deque<std::string> g_keptNotices;
}  // namespace

uint32_t Hive::writeValues(const std::string& keyPath, const std::vector<HiveEntry>& values)
{
    for (const HiveEntry& entry : values)
        if (uint32_t error = write(keyPath, entry.name, entry.value))
            return error;
    return 0;
}

void reportHiveNotice(const std::string& notice)
{
    HiveNoticeHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_noticeMutex);
        handler = g_noticeHandler;
        if (!handler) {
            g_keptNotices.push_back(notice);
            if (g_keptNotices.size() > kKeptNotices)
                g_keptNotices.pop_front();
            return;
        }
    }
    // The handler runs after the mutex is released, so a handler that reports a notice itself does
    // not deadlock.
    handler(notice);
}

void setHiveNoticeHandler(HiveNoticeHandler handler)
{
    std::deque<std::string> kept;
    {
        std::lock_guard<std::mutex> guard(g_noticeMutex);
        g_noticeHandler = handler;
        // With nullptr the queue is left in place, so later notices are kept again.
        if (handler)
            kept.swap(g_keptNotices);
    }
    for (const std::string& notice : kept)
        handler(notice);
}

Hive& hive()
{
    Hive* installed = g_hive.load(std::memory_order_acquire);
    return installed ? *installed : defaultHive();
}

void setHive(Hive* hive) { g_hive.store(hive, std::memory_order_release); }

}  // namespace vt::platform
