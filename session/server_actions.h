// Server actions: the elements of "actionDataList" in a heartbeat reply or
// in the reply of the disconnect notification. The list is read with the
// key-search reader, never parsed as a whole: it is cut into elements at
// every "}" and each element's "action" is read on its own.
//
//   1  the server ends the session
//   2  new addresses to route outside the tunnel ("callbackUrl")
//   3  connection-mode switch or link notice ("type", "timestamp")
//   4  the server asks for a reconnect
//   5  end of a mode switch ("timestamp")
//
// No shared state: any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

enum ServerActionCode : int32_t {
    kActionEndSession = 1,
    kActionRoutes = 2,
    kActionModeSwitch = 3,
    kActionReconnect = 4,
    kActionModeSwitchEnd = 5,
};

inline constexpr int32_t kNoAction = -1;

// The ordered list of action codes to handle, as text ("2,5,3"). An action 1
// makes the list "1" and ends the scan; an action 4 makes it "4" and every
// other action is dropped. Without `allActions` (the RAS heartbeat) only 1
// and 4 are taken. Otherwise each 2 is kept in order, and the last 3 and the
// last 5 follow at the end, the older one first ("3,5" when equally old).
// Elements with another code, or none, are ignored.
std::string BuildActionSequence(std::string_view reply, bool allActions);

// Removes the next code from `sequence` (and the "," after it) and returns
// it with `element` set to the text of the first list element carrying that
// code ("" when none does). kNoAction when the sequence is empty or starts
// with something that is not a code.
int32_t NextAction(std::string& sequence, std::string_view reply, std::string& element);

// The reason an element gives in the UI language: "reason_zh" with 2052,
// "reason_en" otherwise.
std::string ActionReason(std::string_view element, uint32_t uiLanguage);

}  // namespace vt

namespace vt {

// The status a token refusal (reply "code" 401) is reported with, by its
// "invalidReasonCode": 1 password changed (24564), 3 kicked off (24532),
// 5 directory configuration changed (24533), anything else 24552.
uint32_t RefusalStatus(int32_t invalidReasonCode);

}  // namespace vt
