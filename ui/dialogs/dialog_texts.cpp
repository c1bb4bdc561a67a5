/*
 * Looks up numbered texts, giving an empty string for a number that has no text, and fills
 * printf-style patterns with the variadic arguments.
 */
#include "ui/dialogs/dialog_texts.h"

#include <cstdarg>

#include "core/string_table.h"
#include "core/text.h"

namespace vt::ui {

std::string dialogText(uint32_t number)
{
    return numberedText(number).value_or("");
}

std::string dialogTextFormat(uint32_t number, ...)
{
    const auto pattern = numberedText(number);
    // A missing pattern gives an empty string without reading any argument.
    if (!pattern)
        return {};
    va_list args;
    va_start(args, number);
    std::string text = formatV(pattern->c_str(), args);
    va_end(args);
    return text;
}

}  // namespace vt::ui
