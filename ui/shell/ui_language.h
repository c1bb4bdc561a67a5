// The UI language of the process, chosen once at start from the user's
// language (platform::userLocale(), the messages locale): any Chinese
// language gives 2052, which selects the Chinese texts; every other
// language keeps its own id (1033 when none is known), which selects English.
#pragma once

#include <cstdint>

#include "platform/user_locale.h"

namespace vt::ui {

uint32_t uiLanguageOf(const platform::UserLocale& locale);
uint32_t userUiLanguage();

}  // namespace vt::ui
