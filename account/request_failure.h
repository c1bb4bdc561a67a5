// How the account requests report a failed exchange to their page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_target.h"

namespace vt {

// Logs the transport result, the status and (masked) body, then tells
// `window`: a reply with "i18nKey" is sent with its "code" and text (code
// 406: its "i18nKey", else the reply's result text); anything else is
// posted with the transport result, or the status when that is 0. Returns
// the code reported.
uint32_t ReportRequestFailure(platform::MessageTarget* window, uint32_t message, uint32_t result, uint32_t status,
                              const std::string& body);

}  // namespace vt
