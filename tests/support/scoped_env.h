// Environment variables set or removed for the lifetime of an object, then
// restored. Tests that touch the environment run their requests on the
// test's own thread, so nothing reads the environment while it changes.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace vt::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->present)
                ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv(it->name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    struct Saved {
        std::string name;
        bool present = false;
        std::string value;
    };

    void save(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        saved_.push_back(Saved{name, old != nullptr, old ? old : ""});
    }

    std::vector<Saved> saved_;
};

// Removes every proxy variable libcurl reads, so loopback requests go direct.
class ScopedNoProxy {
public:
    ScopedNoProxy()
    {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "NO_PROXY"})
            env_.unset(name);
    }

private:
    ScopedEnv env_;
};

}  // namespace vt::test
