// The notice query the login window starts after code 502: answered with
// login result 24549 (a running upgrade notice explains the failure) or 4000.
#include <memory>
#include <string>

#include "core/host_facts.h"
#include "platform/thread.h"
#include "updates/notices.h"
#include "updates/upgrade_check.h"

namespace vt::ui {

std::unique_ptr<platform::Thread> startLoginNoticeQuery(const std::string& customerId,
                                                        platform::MessageTarget* target)
{
    return StartNoticeQuery(customerId, HostFacts::GetSerial(), target, kMsgLoginResult, kNoticeUnavailable);
}

}  // namespace vt::ui
