// The user's region and default language as the system names them
// (GetUserDefaultGeoName and GetUserDefaultLangID). The client only compares
// them with the values it saw before, to tell whether texts it cached for
// this user still fit.
#pragma once

#include <cstdint>
#include <string>

namespace vt::platform {

struct UserLocale {
    // Region name: ISO 3166 two-letter code ("CN", "US"); "" when unknown.
    std::string geoName;
    // Windows language identifier: primary language in the low 10 bits,
    // sub-language above (0x0804 Chinese (PRC), 0x0409 English (US)).
    uint16_t langId = 0;
};

// Read afresh at every call.
UserLocale userLocale();

}  // namespace vt::platform
