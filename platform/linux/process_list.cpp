// Processes from /proc: the name is /proc/PID/comm, which the kernel cuts to
// 15 bytes; a cut name is completed from the base name of the command line's
// first word when that begins with it.
#include "platform/process_list.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace vt::platform {

namespace {

namespace fs = std::filesystem;

constexpr size_t kCommLimit = 15;

std::string processName(const fs::path& folder)
{
    std::ifstream comm(folder / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.size() < kCommLimit)
        return name;
    std::ifstream cmdline(folder / "cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    const std::string base = fs::path(first).filename().string();
    return base.size() > name.size() && base.compare(0, name.size(), name) == 0 ? base : name;
}

class ProcFsList final : public ProcessList {
public:
    uint32_t snapshot(std::vector<std::string>& names) override
    {
        names.clear();
        std::error_code error;
        fs::directory_iterator it("/proc", error);
        if (error)
            return static_cast<uint32_t>(error.value() ? error.value() : EIO);
        for (const auto& entry : it) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::string name = processName(entry.path());  // a process that just ended gives ""
            if (!name.empty())
                names.push_back(std::move(name));
        }
        return 0;
    }
};

std::atomic<ProcessList*> g_list{nullptr};

}  // namespace

ProcessList& processList()
{
    static ProcFsList real;
    ProcessList* installed = g_list.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setProcessList(ProcessList* list) { g_list.store(list, std::memory_order_release); }

}  // namespace vt::platform
