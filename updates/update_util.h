// Helpers shared by the upgrade, notice, privacy and logo code: message
// delivery to a window that may be absent, the result text of a reply, and
// local calendar time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/string_table.h"  // NumberedText, NumberedTextFormat
#include "platform/message_target.h"

namespace vt::updates_detail {

// Posts or sends a message without payload (nothing when `window` is null).
void postCode(platform::MessageTarget* window, uint32_t id, int64_t code);
// Sends a message whose payload is a text (std::string).
void sendText(platform::MessageTarget* window, uint32_t id, int64_t code, std::string text);

// The reply's own result text ("<code> <text>") when it carries "message"
// and a non-zero "code" that a text can be found for; else "".
std::string ReplyResultText(std::string_view reply);

// Local calendar time of milliseconds since 1970 (false when out of range).
bool LocalTimeOf(int64_t millis, std::tm& local);

// `url` up to (not including) its last "/"; the whole text when it has none.
std::string CutAtLastSlash(std::string_view url);

}  // namespace vt::updates_detail
