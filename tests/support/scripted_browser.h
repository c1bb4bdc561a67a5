// The desktop's browser in a browser sign-on test: a ScriptedBrowser keeps
// the addresses the client asks to open (installed with
// platform::setAddressOpener), and followToLocation does what a browser does
// with the first of them: one GET to orchsim's identity provider, whose
// answer is a redirect to "com.pexlin://redirect?code=...&state=...".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/address_opener.h"

namespace vt::test {

class ScriptedBrowser final : public platform::AddressOpener {
public:
    uint32_t open(const std::string& address) override;
    // The count-th address opened, waiting for it at most kWaitLimit.
    std::optional<std::string> waitForAddress(size_t count = 1);
    size_t opened();
    // Forgets the addresses and the failure.
    void forget();
    // What open() answers (0: the browser started).
    uint32_t failWith = 0;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> addresses_;
};

// The Location of the answer to one GET of `address` (not followed); the
// answer's status in `status` (0 when none came).
std::string followToLocation(const std::string& address, long& status);

}  // namespace vt::test
