// An in-memory registry hive for unit tests (the real one is SQLite).
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/hive.h"

namespace vt::test {

class MemoryHive final : public platform::Hive {
public:
    uint32_t read(const std::string& keyPath, const std::string& name, platform::HiveValue& out) override;
    uint32_t write(const std::string& keyPath, const std::string& name, const platform::HiveValue& value) override;
    uint32_t remove(const std::string& keyPath, const std::string& name) override;
    uint32_t list(const std::string& keyPath, std::vector<platform::HiveEntry>& out) override;

    // Makes every later write fail with `error` (0 restores writing).
    void failWrites(uint32_t error) { writeError_ = error; }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, platform::HiveValue> values_;
    uint32_t writeError_ = 0;
};

// Installs a hive for the lifetime of the object.
class ScopedHive {
public:
    explicit ScopedHive(platform::Hive& hive) { platform::setHive(&hive); }
    ~ScopedHive() { platform::setHive(nullptr); }
    ScopedHive(const ScopedHive&) = delete;
    ScopedHive& operator=(const ScopedHive&) = delete;
};

}  // namespace vt::test
