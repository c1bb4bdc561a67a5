// The running processes (the Linux side of a process snapshot): the
// executable name of every process the user can see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

class ProcessList {
public:
    virtual ~ProcessList() = default;
    // 0 and one name per process (duplicates kept), or a platform error number.
    virtual uint32_t snapshot(std::vector<std::string>& names) = 0;
};

// The process's list; tests may install another one.
ProcessList& processList();
void setProcessList(ProcessList* list);  // nullptr restores the real one

}  // namespace vt::platform
