/*
 * Reports a service as running when connecting to its local socket succeeds. Services are
 * registered by name with a function that yields the socket path; serviceState() returns an
 * installed override, or this registry when none is set.
 */
#include "platform/service_state.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/local_socket.h"

namespace vt::platform {

namespace {

class SocketServiceState final : public ServiceState {
public:
    // A second registration under the same name replaces the first.
    void add(const std::string& name, std::function<std::filesystem::path()> socketPath)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        services_[name] = std::move(socketPath);
    }

    // The path function is copied under the lock and called outside it, so a slow probe holds no
    // lock; any connect result other than Ok means not running, still with result 0.
    uint32_t queryRunning(const std::string& serviceName, bool& running) override
    {
        running = false;
        std::function<std::filesystem::path()> socketPath;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto found = services_.find(serviceName);
            if (found == services_.end())
                return kErrorServiceDoesNotExist;
            socketPath = found->second;
        }
        LocalStream probe;
        running = probe.connect(socketPath(), 0) == SocketResult::Ok;
        return 0;
    }

    uint32_t queryStartType(const std::string& serviceName, ServiceStartType& type) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (services_.find(serviceName) == services_.end())
            return kErrorServiceDoesNotExist;
        // Every registered service reports Automatic.
        type = ServiceStartType::Automatic;
        return 0;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::function<std::filesystem::path()>> services_;
};

SocketServiceState& linuxServices()
{
    static SocketServiceState services;
    return services;
}

std::atomic<ServiceState*> g_installed{nullptr};

}  // namespace

ServiceState& serviceState()
{
    ServiceState* installed = g_installed.load();
    return installed ? *installed : linuxServices();
}

void setServiceState(ServiceState* state) { g_installed.store(state); }

// Always adds to the built-in registry, even while an override is installed.
void registerSocketService(const std::string& serviceName, std::function<std::filesystem::path()> socketPath)
{
    linuxServices().add(serviceName, std::move(socketPath));
}

}  // namespace vt::platform
