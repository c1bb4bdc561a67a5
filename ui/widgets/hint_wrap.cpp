#include "ui/widgets/hint_wrap.h"

namespace vt::ui {

namespace {

bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A cut before position i: the line is text[0, i). Cutting between the two
// halves of a surrogate pair would break a character, so it is not a cut.
bool isCutPoint(std::u16string_view text, size_t i)
{
    return i >= 2 && i < text.size() && !isAsciiLetterOrDigit(text[i]) && !isLowSurrogate(text[i]);
}

}  // namespace

std::vector<std::u16string> wrapHintLines(std::u16string_view text, int maxWidth, const TextMeasure& measure)
{
    std::vector<std::u16string> lines;
    std::u16string_view rest = text;
    while (!rest.empty()) {
        if (measure(rest) <= maxWidth) {
            lines.emplace_back(rest);
            break;
        }
        size_t best = 0;
        for (size_t i = 2; i < rest.size(); ++i) {
            if (isCutPoint(rest, i) && measure(rest.substr(0, i)) <= maxWidth)
                best = i;
        }
        if (best == 0) {
            lines.emplace_back(rest);
            break;
        }
        lines.emplace_back(rest.substr(0, best));
        rest.remove_prefix(best);
    }
    return lines;
}

std::u16string wrapHintText(std::u16string_view text, int maxWidth, const TextMeasure& measure)
{
    std::u16string joined;
    for (const auto& line : wrapHintLines(text, maxWidth, measure)) {
        if (!joined.empty())
            joined += u'\n';
        joined += line;
    }
    return joined;
}

}  // namespace vt::ui
