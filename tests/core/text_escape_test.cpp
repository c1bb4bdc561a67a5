/*
 * Table-driven tests for the text helpers: JSON escaping, control-character stripping, undoing
 * three backslash escapes, URL escaping and list splitting. Each test walks an array of input and
 * expected pairs, and SCOPED_TRACE names the input of any failing case.
 */
#include "core/text_escape.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vt;

namespace {

// One input and the exact output expected from the helper under test.
struct Case {
    std::string input;
    std::string expected;
};

}  // namespace

TEST(JsonEscape, DropsControlsAndEscapesQuoteBackslashSlash)
{
    // Control characters, including two-byte C1 ones, are dropped rather than escaped. Quote,
    // backslash and slash gain a backslash, and bytes that are not valid UTF-8 are copied. The NUL
    // case passes an explicit length, because a plain literal would end at the embedded NUL.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\tb\"c", "ab\\\"c"},
        {R"(p"w\d/x)", R"(p\"w\\d\/x)"},
        {std::string("nul\0in", 6), "nulin"},
        {"cr\r\nlf\x7f del", "crlf del"},
        {"c1\xC2\x85next", "c1next"},                  // U+0085 is a control character
        {"latin \xC2\xA0\xC3\xA9", "latin \xC2\xA0\xC3\xA9"},  // U+00A0 and U+00E9 are not
        {"\xE5\xBC\xA0/\xF0\x9F\x98\x80", "\xE5\xBC\xA0\\/\xF0\x9F\x98\x80"},
        {"bad \xFF\xC2", "bad \xFF\xC2"},  // invalid UTF-8 is copied
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(JsonEscape(c.input), c.expected);
    }
}

TEST(StripControlChars, RemovesOnlyControlCharacters)
{
    // Only control characters go: quotes, backslash, slash and multibyte UTF-8 are left as they
    // are.
    const Case cases[] = {
        {"user\tname\r\n", "username"},
        {"a\xC2\x9F" "b\xC2\x80", "ab"},
        {R"(keeps "quotes" \ and /)", R"(keeps "quotes" \ and /)"},
        {"\xE5\xBC\xA0\xE4\xB8\x89", "\xE5\xBC\xA0\xE4\xB8\x89"},
        {std::string("\0\x01\x1f", 3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(StripControlChars(c.input), c.expected);
    }
}

TEST(UnescapeSlashQuoteBackslash, UndoesOnlyTheThreeEscapes)
{
    // Only backslash-slash, backslash-quote and a doubled backslash are undone. Other escapes
    // stay, a lone trailing backslash stays, and four backslashes become two.
    const Case cases[] = {
        {R"(^(?=.*\\d)[a-z\\/]{8,}\/\"x\")", R"(^(?=.*\d)[a-z\/]{8,}/"x")"},
        {R"(\n\t\u00e9 stay)", R"(\n\t\u00e9 stay)"},
        {R"(ends with \)", R"(ends with \)"},
        {R"(\\\\)", R"(\\)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(UnescapeSlashQuoteBackslash(c.input), c.expected);
    }
}

TEST(UrlEscape, EscapesExactlyTheListedCharacters)
{
    // Each listed character becomes a percent sign and two upper-case hex digits, and the percent
    // sign itself is among them.
    EXPECT_EQ(UrlEscape(R"( "%:[\]^{|})"), "%20%22%25%3A%5B%5C%5D%5E%7B%7C%7D");
    // Other URL punctuation and non-ASCII UTF-8 bytes are left untouched.
    const std::string kept = "/?&=+-_.~!*'(),;@#$abcXYZ019\xE5\xBC\xA0";
    EXPECT_EQ(UrlEscape(kept), kept);
    // In a full URL only the scheme's colon, the space and the JSON punctuation change, so the
    // path and query separators survive.
    EXPECT_EQ(UrlEscape("https://h/authorize?scope=openid profile&state={\"a\":1}"),
              "https%3A//h/authorize?scope=openid%20profile&state=%7B%22a%22%3A1%7D");
}

TEST(SplitList, TrimsEntriesAndLeavesOutEmptyOnes)
{
    using List = std::vector<std::string>;
    // Blank and separator-only input give no entries. The default separator is a comma, and
    // whitespace around each entry, tabs included, is trimmed.
    EXPECT_EQ(vt::splitList(""), List{});
    EXPECT_EQ(vt::splitList(" , ,"), List{});
    EXPECT_EQ(vt::splitList("10.0.0.1, 10.0.0.0/8 ,,\t192.0.2.1"), (List{"10.0.0.1", "10.0.0.0/8", "192.0.2.1"}));
    // Whitespace inside an entry stays, and a second argument changes the separator.
    EXPECT_EQ(vt::splitList("a b;c", ';'), (List{"a b", "c"}));
}
