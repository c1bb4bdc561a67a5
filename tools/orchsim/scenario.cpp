/*
 * Looks up customers and error texts in a scenario snapshot by linear search, the first match
 * winning, and matches faults to requests. ScenarioStore keeps the current snapshot behind a
 * mutex; readers take a shared pointer, so a request keeps its version while replace, patch or
 * restoreInitial swap in another. A scenario that fails parseScenario throws before the swap, so
 * the current one stays.
 */
#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

const CustomerSpec* ScenarioData::customerByKey(const std::string& key) const
{
    for (const auto& customer : customers)
        if (customer.key == key || std::to_string(customer.id) == key)
            return &customer;
    return nullptr;
}

const CustomerSpec* ScenarioData::customerById(int64_t id) const
{
    for (const auto& customer : customers)
        if (customer.id == id)
            return &customer;
    return nullptr;
}

const ErrorTextSpec* ScenarioData::errorText(int code) const
{
    for (const auto& text : errorTexts)
        if (text.code == code)
            return &text;
    return nullptr;
}

bool FaultSpec::matches(const std::string& requestMethod, const std::string& requestPath) const
{
    // An empty method matches any method.
    if (!method.empty() && method != requestMethod)
        return false;
    if (!path.empty() && path.back() == '*')
        return requestPath.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
    return requestPath == path;
}

Json defaultScenario()
{
    return Json::parse(R"({
  "privacyVersion": "20240101",
  "customers": {
    "demo": {
      "id": 10001,
      "logo": {"picture": "#0095DA", "text": "#FF9A07"},
      "accounts": {
        "alice": {"password": "Secret123"},
        "bob": {"password": "Secret123", "secondFactor": "approval",
                "approval": {"pendingPolls": 2, "outcome": "approve", "interval": 1, "times": 10}}
      }
    }
  }
})");
}

ScenarioStore::ScenarioStore(std::shared_ptr<const ScenarioData> initial) : initial_(initial), current_(initial) {}

std::shared_ptr<const ScenarioData> ScenarioStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

std::shared_ptr<const ScenarioData> ScenarioStore::replace(const Json& source)
{
    // Parsing outside the lock keeps snapshot() from waiting on it; a throw leaves current_
    // untouched.
    auto next = parseScenario(source);
    std::lock_guard lock(mutex_);
    current_ = next;
    return next;
}

std::shared_ptr<const ScenarioData> ScenarioStore::patch(const Json& mergePatch)
{
    // Parsing happens under the lock so that two patches never lose one another.
    std::lock_guard lock(mutex_);
    // Works on a copy, so a failed parse leaves the current snapshot and its source unchanged.
    Json source = current_->source;
    source.merge_patch(mergePatch);
    current_ = parseScenario(source);
    return current_;
}

std::shared_ptr<const ScenarioData> ScenarioStore::restoreInitial()
{
    std::lock_guard lock(mutex_);
    // Replaced snapshots live on while a request still holds them.
    current_ = initial_;
    return current_;
}

} // namespace vt::orchsim
