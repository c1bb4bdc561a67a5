/*
 * Picks the UI language from the primary part of the user's language id. An id whose low ten bits
 * are 0x004, such as 0x0804, gives kLangChinese; low bits 0 give kLangEnglish; any other id is
 * returned unchanged.
 */
#include "ui/shell/ui_language.h"

#include "core/string_table.h"

namespace vt::ui {

namespace {

constexpr uint16_t kPrimaryMask = 0x3FF;  // the primary language of a language id
constexpr uint16_t kPrimaryChinese = 0x04;
constexpr uint16_t kPrimaryNeutral = 0x00;

}  // namespace

uint32_t uiLanguageOf(const platform::UserLocale& locale)
{
    const uint16_t primary = locale.langId & kPrimaryMask;
    if (primary == kPrimaryChinese)
        return kLangChinese;
    if (primary == kPrimaryNeutral)
        return kLangEnglish;
    return locale.langId;
}

uint32_t userUiLanguage() { return uiLanguageOf(platform::userLocale()); }

}  // namespace vt::ui
