/*
 * Looks up numbered account texts and picks the transport failure text for a request's target.
 */
#include "ui/account/account_text.h"

#include "core/string_table.h"
#include "core/text.h"

namespace vt::ui {

std::string accountText(uint32_t number) { return numberedText(number).value_or(std::string()); }

std::string accountTextWithCode(uint32_t number, int64_t code)
{
    const std::string pattern = accountText(number);
    // Without a pattern the bare code is returned, e.g. code 42 gives "42"; the code goes to "%d"
    // as an int.
    if (pattern.empty())
        return std::to_string(code);
    return format(pattern.c_str(), static_cast<int>(code));
}

uint32_t transportTextNumber(uint32_t code, bool toOrchestrator)
{
    switch (code) {
    case 12002: return toOrchestrator ? 1352 : 1083;
    case 12007: return toOrchestrator ? 1364 : 1084;
    case 12029: return toOrchestrator ? 223 : 1085;
    default: return 0;
    }
}

}  // namespace vt::ui
