/*
 * Keeps the injected faults in order, each with its own seen and used counters, behind one mutex.
 * Request threads call take, while the calls that load, add, clear or list faults share the same
 * lock. add appends, so a new fault ranks behind older ones for the same request.
 */
#include "tools/orchsim/faults.h"

namespace vt::orchsim {

void FaultTable::load(const std::vector<FaultSpec>& faults)
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    for (const auto& fault : faults)
        entries_.push_back(Entry{fault});
}

void FaultTable::add(const FaultSpec& fault)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{fault});
}

void FaultTable::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// With skip 2 and times 1, matching requests 1 and 2 get nullopt and later entries are not tried.
// Request 3 gets the fault, and later requests pass on to the next match. A times below 0 never
// runs out.
std::optional<FaultSpec> FaultTable::take(const std::string& method, const std::string& path)
{
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        if (!entry.spec.matches(method, path))
            continue;
        if (entry.spec.times >= 0 && entry.used >= entry.spec.times)
            continue; // used up: a later fault may take over
        if (++entry.seen <= entry.spec.skip)
            return std::nullopt;
        ++entry.used;
        return entry.spec;
    }
    return std::nullopt;
}

Json FaultTable::describe() const
{
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    for (const auto& entry : entries_) {
        const FaultSpec& f = entry.spec;
        Json item{{"method", f.method}, {"path", f.path},       {"skip", f.skip},
                  {"times", f.times},   {"delayMs", f.delayMs}, {"status", f.status},
                  {"close", f.close},   {"reset", f.reset},     {"truncateAfter", f.truncateAfter},
                  {"seen", entry.seen}, {"used", entry.used}};
        if (f.body)
            item["body"] = *f.body;
        list.push_back(item);
    }
    return list;
}

} // namespace vt::orchsim
