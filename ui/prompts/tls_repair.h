// The repair behind the TLS offer: turns TLS 1.2 on in the user's Internet
// settings (bit 0x800 of "SecureProtocols"). Every step logs a DEBUG line.
#pragma once

#include "platform/internet_settings.h"

namespace vt::ui {

// True only when the bit was missing and the value with it was written;
// false when it was already set or any step failed.
bool enableTls12(platform::InternetSettings& settings = platform::internetSettings());

}  // namespace vt::ui
