// The balloon hint's line-wrapping rule. A line may only end just before a
// character that is not an ASCII letter or digit (a blank, a punctuation
// mark, any non-ASCII character) and keeps at least 2 characters; of these
// cut points the one giving the longest line that fits is taken, and the
// rest, beginning with the character at the cut, is wrapped the same way.
// When the rest fits, or no cut point gives a line that fits, the rest is
// the last line. Lines are joined with "\n", without a trailing break.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ui {

// Width in pixels of a piece of text in the hint's font.
using TextMeasure = std::function<int(std::u16string_view)>;

std::vector<std::u16string> wrapHintLines(std::u16string_view text, int maxWidth, const TextMeasure& measure);
std::u16string wrapHintText(std::u16string_view text, int maxWidth, const TextMeasure& measure);

}  // namespace vt::ui
