// A resolver with scripted answers, for tests that must not touch DNS.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/resolver.h"

namespace vt::test {

class FakeResolver final : public platform::Resolver {
public:
    // Names without an answer fail as "host not found" (11001).
    void setAnswer(const std::string& host, platform::Ipv4Lookup answer);
    void setAddresses(const std::string& host, std::vector<std::string> addresses);

    platform::Ipv4Lookup resolveIpv4(const std::string& host) override;

    // Every name asked for, in order.
    std::vector<std::string> queries() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::Ipv4Lookup> answers_;
    std::vector<std::string> queries_;
};

// Installs a resolver for the lifetime of the object.
class ScopedResolver {
public:
    explicit ScopedResolver(platform::Resolver& resolver) { platform::setResolver(&resolver); }
    ~ScopedResolver() { platform::setResolver(nullptr); }
    ScopedResolver(const ScopedResolver&) = delete;
    ScopedResolver& operator=(const ScopedResolver&) = delete;
};

}  // namespace vt::test
