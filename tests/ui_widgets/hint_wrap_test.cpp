/*
 * Tests the hint text wrapper on its own, with a fake measure of 10 pixels per UTF-16 unit so that
 * widths become character counts. `wrapHintLines` returns the lines, and `wrapHintText` joins them
 * with '\n' and no trailing newline. A cut may fall only before a character that is not an ASCII
 * letter or digit, so Chinese text can be cut anywhere. The character at the cut starts the next
 * line, the longest prefix that fits wins, and a line keeps at least two characters. Cuts never
 * split a surrogate pair.
 */
#include "ui/widgets/hint_wrap.h"

#include <gtest/gtest.h>

#include "core/text.h"

using namespace vt::ui;

namespace {

// Every character is 10 pixels wide: a 222-pixel line holds 22 characters.
int tenPixelsEach(std::u16string_view text) { return static_cast<int>(text.size()) * 10; }

// Converts UTF-8 in and out so the cases can be written as UTF-8 literals.
std::string wrap(const std::string& utf8, int width = 222)
{
    return vt::toUtf8(wrapHintText(vt::toUtf16(utf8), width, tenPixelsEach));
}

}  // namespace

TEST(HintWrap, CutsOnlyBeforeCharactersThatAreNotAsciiLettersOrDigits)
{
    struct Case {
        const char* name;
        std::string text;
        std::string wrapped;
    };
    // For example, "The connection to the" is 21 characters (210 pixels), while adding " gateway"
    // would make 29, so the cut falls before that blank. For "aaaa bbbb cccc dddd eeee ffff", the
    // cut before " eeee" gives 19 characters, but the next cut, before " ffff", would give 24. A
    // 34-letter word has no cut that fits within 22, so nothing is cut at all. After "Error:", the
    // next cut lies beyond the long word, so the rest stays whole.
    const Case cases[] = {
        {"fits on one line", "Connection lost", "Connection lost"},
        {"empty", "", ""},
        {"english: before the blank, which starts the next line",
         "The connection to the gateway was lost",
         "The connection to the\n gateway was lost"},
        {"punctuation is a cut point too", "abcdefghij,klmnopqrst,uvwxyz", "abcdefghij,klmnopqrst\n,uvwxyz"},
        {"the longest line that fits wins", "aaaa bbbb cccc dddd eeee ffff", "aaaa bbbb cccc dddd\n eeee ffff"},
        {"a word wider than the line and everything after it stay on one line",
         "Supercalifragilisticexpialidocious is long", "Supercalifragilisticexpialidocious is long"},
        {"a long word after a cut starts the last line",
         "Error: Supercalifragilisticexpialidocious is long",
         "Error:\n Supercalifragilisticexpialidocious is long"},
        {"chinese text that fits stays whole",
         "\xE8\xBF\x9E\xE6\x8E\xA5\xE5\xB7\xB2\xE6\x96\xAD\xE5\xBC\x80\xE8\xAF\xB7\xE6\xA3\x80\xE6\x9F\xA5"
         "\xE7\xBD\x91\xE7\xBB\x9C\xE8\xAE\xBE\xE7\xBD\xAE\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95\xE8\xBF\x9E"
         "\xE6\x8E\xA5\xE5\x88\xB0\xE6\x9C\x8D\xE5\x8A\xA1",
         "\xE8\xBF\x9E\xE6\x8E\xA5\xE5\xB7\xB2\xE6\x96\xAD\xE5\xBC\x80\xE8\xAF\xB7\xE6\xA3\x80\xE6\x9F\xA5"
         "\xE7\xBD\x91\xE7\xBB\x9C\xE8\xAE\xBE\xE7\xBD\xAE\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95\xE8\xBF\x9E"
         "\xE6\x8E\xA5\xE5\x88\xB0\xE6\x9C\x8D\xE5\x8A\xA1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap(c.text), c.wrapped);
    }
}

TEST(HintWrap, WrapsChineseAtAnyCharacterIntoFullLines)
{
    // 30 CJK characters of 10 pixels: 22 on the first line, 8 on the second.
    std::u16string text(30, u'\u8FDE');
    // 30 units at 10 pixels each: 22 fit in 222, and 8 are left for the second line.
    const auto lines = wrapHintLines(text, 222, tenPixelsEach);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 22u);
    EXPECT_EQ(lines[1].size(), 8u);
}

TEST(HintWrap, KeepsAtLeastTwoCharactersAndNeverSplitsASurrogatePair)
{
    // Only the cut before index 1 would fit: a line must keep 2 characters,
    // so the text stays whole.
    EXPECT_EQ(wrap("a bcdefghij", 50), "a bcdefghij");
    // With room for 2, the second character's cut is used.
    EXPECT_EQ(wrap("ab cdefghij", 50), "ab\n cdefghij");

    // U+1F600 is two UTF-16 units; a cut between them would break it.
    std::u16string text = u"ab";
    for (int i = 0; i < 12; ++i)
        text += u"\U0001F600";
    // At 60 pixels a line holds 6 units: "ab" and two emoji, or three emoji.
    for (const auto& line : wrapHintLines(text, 60, tenPixelsEach)) {
        EXPECT_FALSE(line.front() >= 0xDC00 && line.front() <= 0xDFFF) << "a line starts with a low surrogate";
        EXPECT_LE(static_cast<int>(line.size()) * 10, 60);
    }
}

// Every line must fit within 222, the lines must join back to the exact input, and a text of
// nearly a hundred characters needs more than four lines.
TEST(HintWrap, EveryLineFitsWhenCutPointsAllowAndNothingIsLost)
{
    const std::u16string text =
        u"Your password expires in 3 days. Change it now under Settings, or ask your administrator for help.";
    const auto lines = wrapHintLines(text, 222, tenPixelsEach);
    std::u16string joined;
    for (const auto& line : lines) {
        EXPECT_LE(tenPixelsEach(line), 222);
        joined += line;
    }
    EXPECT_EQ(joined, text);
    EXPECT_GT(lines.size(), 4u);
    const std::u16string wrapped = wrapHintText(text, 222, tenPixelsEach);
    EXPECT_NE(wrapped.back(), u'\n');
}
