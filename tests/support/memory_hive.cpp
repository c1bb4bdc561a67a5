/*
 * Keeps registry values in a map keyed by the pair (key path, value name), with one mutex around
 * each call. Calls return 0 on success and 2 when nothing is found.
 */
#include "tests/support/memory_hive.h"

namespace vt::test {

using platform::HiveValue;

uint32_t MemoryHive::read(const std::string& keyPath, const std::string& name, HiveValue& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = values_.find({keyPath, name});
    if (found == values_.end())
        return 2;  // not found
    out = found->second;
    return 0;
}

uint32_t MemoryHive::write(const std::string& keyPath, const std::string& name, const HiveValue& value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The injected error is checked before storing, so a failed write leaves the earlier value in
    // place.
    if (writeError_)
        return writeError_;
    values_[{keyPath, name}] = value;
    return 0;
}

uint32_t MemoryHive::remove(const std::string& keyPath, const std::string& name)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // `erase` returns the number of entries removed, so removing a missing value returns 2.
    return values_.erase({keyPath, name}) ? 0 : 2;
}

uint32_t MemoryHive::list(const std::string& keyPath, std::vector<platform::HiveEntry>& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    out.clear();
    // Only an exact key-path match counts, so sub-keys are not listed. Entries come out in name
    // order and the call never fails; an unknown key gives an empty list.
    for (const auto& [key, value] : values_)
        if (key.first == keyPath)
            out.push_back({key.second, value});
    return 0;
}

}  // namespace vt::test
