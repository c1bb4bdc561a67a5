/*
 * Resolves host names from a map the test fills, guarded by one mutex. Each lookup records its
 * name before searching, so `queries()` also lists names that failed.
 */
#include "tests/support/fake_resolver.h"

#include <utility>

namespace vt::test {

void FakeResolver::setAnswer(const std::string& host, platform::Ipv4Lookup answer)
{
    std::lock_guard lock(mutex_);
    answers_[host] = std::move(answer);
}

void FakeResolver::setAddresses(const std::string& host, std::vector<std::string> addresses)
{
    platform::Ipv4Lookup answer;
    answer.addresses = std::move(addresses);
    // Only the addresses are set; every other field of the answer keeps its default.
    setAnswer(host, std::move(answer));
}

platform::Ipv4Lookup FakeResolver::resolveIpv4(const std::string& host)
{
    std::lock_guard lock(mutex_);
    // The name is recorded whether or not an answer exists.
    queries_.push_back(host);
    const auto found = answers_.find(host);
    if (found != answers_.end())
        return found->second;
    platform::Ipv4Lookup notFound;
    notFound.lookupError = 11001;
    return notFound;
}

std::vector<std::string> FakeResolver::queries() const
{
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace vt::test
