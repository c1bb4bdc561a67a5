// The system's own words for a result number, where the client shows a
// failure that has no text of its own (a connection status the window does
// not know). Result numbers are those of platform/error_codes.h.
//
// Linux side: the C library's strerror text for the system error numbers
// that come from errno values, and libcurl's text for the transport numbers
// (12001-12175) that come from its failures; in Chinese where the C library
// has that translation installed, else in English (libcurl has English
// only). Remote access errors (600-956): a sentence for each number the
// Linux tunnel backend produces (what the tunnel helper met), in English.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::platform {

// Nothing when the system has no text for `code`. Any thread.
std::optional<std::string> systemErrorText(uint32_t code, bool chinese);

// The sentence of a remote access error (600-956); nothing for a number
// this system's tunnel backend never produces.
std::optional<std::string> remoteAccessErrorText(uint32_t code);

}  // namespace vt::platform
