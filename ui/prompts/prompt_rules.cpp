/*
 * Implements the prompt rules that need no window: each top prompt kind's look, the two-line break
 * point, and which numbered string each prompt shows. Strings come through promptString, which
 * turns a number without a text into an empty string.
 */
#include "ui/prompts/prompt_rules.h"

#include "core/string_table.h"
#include "core/text.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

PromptKindLook promptKindLook(int kind)
{
    switch (kind) {
    case kPromptError:
        return {true, palette::kRed, false};
    case kPromptSuccess:
        return {true, palette::kText, true};
    case kPromptWarning:
        return {true, 0xFFAA00, false};
    default:
        return {false, palette::kText, true};
    }
}

std::optional<size_t> topPromptBreak(std::u16string_view text)
{
    // The search starts at the middle, rounded down. E.g. "ab cd ef" (8 units) starts at 4, finds
    // the blank at 5 and returns 6, so the second line is "ef"; an empty text gives nothing.
    for (size_t i = text.size() / 2; i < text.size(); ++i) {
        if (text[i] == u' ' || text[i] == u'\uFF0C')
            return i + 1;
    }
    return std::nullopt;
}

std::string promptString(uint32_t number) { return numberedText(number).value_or(std::string()); }

std::string stopPromptText(int form)
{
    // Any form other than 0 shows the quit text.
    if (form == 0)
        return format(promptString(238).c_str(), "KVT PEXLIN");
    return promptString(1244);
}

std::string repairOfferText(uint32_t code, bool windows6)
{
    switch (code) {
    case 12031:
        return promptString(1376);
    case 13:
        return promptString(1610);
    case 4320:
        return promptString(windows6 ? 1645 : 1644);
    default:
        // Any unlisted code fills string 1121's pattern, so the offer names the code.
        return format(promptString(1121).c_str(), code);
    }
}

CheckResultLine networkCheckLine(uint32_t flags)
{
    // Each line chooses between its two string numbers by one bit of the flags; no other bits are
    // read.
    return (flags & 0x1) ? CheckResultLine{true, 227} : CheckResultLine{false, 229};
}

CheckResultLine orchestratorCheckLine(uint32_t flags)
{
    return (flags & 0x10) ? CheckResultLine{true, 228} : CheckResultLine{false, 231};
}

}  // namespace vt::ui
