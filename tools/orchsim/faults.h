// Faults injected into chosen endpoints: a delay, another status and body, a
// closed or reset connection, a truncated body. The first fault that matches
// a request and still has uses left applies to it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

class FaultTable {
public:
    void load(const std::vector<FaultSpec>& faults); // replaces every fault
    void add(const FaultSpec& fault);
    void clear();
    // The fault for this request, counted as used; nullopt when none applies.
    std::optional<FaultSpec> take(const std::string& method, const std::string& path);
    Json describe() const;

private:
    struct Entry {
        FaultSpec spec;
        int seen = 0;
        int used = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace vt::orchsim
