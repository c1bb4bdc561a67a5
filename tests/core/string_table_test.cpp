/*
 * Checks how StringTable turns numbered, tab-separated text into lookups, and how the global UI
 * language picks between loaded tables. The parse test feeds one buffer with every line shape the
 * parser must keep or skip, then checks single lookups and the number list. A local helper pulls
 * out printf conversions so the shipped English and Chinese tables can be compared entry by entry.
 * The last test changes global state (the loaded tables and the UI language), so its steps must
 * run in the order written.
 */
#include "core/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vt;

namespace {

TEST(StringTable, ParsesNumberedLines)
{
    // The buffer opens with a UTF-8 byte order mark and a comment line, and neither becomes an
    // entry. Lines with no tab, a non-digit number, a space before the tab or a minus sign are
    // dropped. An empty text after the tab is kept as an empty string. A repeated number keeps the
    // later text. Only the first tab splits the line, so later tabs stay in the text.
    const auto table = StringTable::parse(
        "\xEF\xBB\xBF# comment\n"
        "1\tfirst\r\n"
        "\n"
        "2\tline\\nbreak, tab\\t, backslash\\\\, kept \\x and %s\n"
        "3\t\n"
        "no tab here\n"
        "x4\tnot a number\n"
        "5 \tspace before the tab\n"
        "-6\tnegative\n"
        "7\tfirst spelling\n"
        "7\tsecond spelling\n"
        "8\t\xe4\xb8\xad\xe6\x96\x87\ttab inside\n"
        "9\tends without a line feed\\");
    EXPECT_EQ(table.find(1), "first");
    // Only backslash-n, backslash-t and a doubled backslash are unescaped; an unknown escape such
    // as backslash-x and printf conversions pass through unchanged.
    EXPECT_EQ(table.find(2), "line\nbreak, tab\t, backslash\\, kept \\x and %s");
    EXPECT_EQ(table.find(3), "");
    EXPECT_EQ(table.find(7), "second spelling");
    EXPECT_EQ(table.find(8), "\xe4\xb8\xad\xe6\x96\x87\ttab inside");
    // A lone backslash at the very end of input with no final line feed is kept literally.
    EXPECT_EQ(table.find(9), "ends without a line feed\\");
    for (uint32_t missing : {4u, 5u, 6u, 10u})
        EXPECT_FALSE(table.find(missing)) << missing;
    // The duplicate 7 appears once, and the dropped lines add no numbers.
    EXPECT_EQ(table.numbers(), (std::vector<uint32_t>{1, 2, 3, 7, 8, 9}));

    // A missing file gives an empty table rather than an error.
    EXPECT_EQ(StringTable::load("/nonexistent/en.tsv").size(), 0u);
}

// The printf conversions of a text, in order ("%s", "%d", "%02X", ...).
std::vector<std::string> conversions(const std::string& text)
{
    std::vector<std::string> out;
    // A conversion runs from a percent sign to the first conversion letter or percent after it, so
    // flags and widths are kept: in "a %02X b", pos is 2 and end is 5, giving "%02X". A "%%"
    // counts as one conversion.
    for (size_t pos = text.find('%'); pos != std::string::npos; pos = text.find('%', pos)) {
        const size_t end = text.find_first_of("diouxXeEfgGcsp%", pos + 1);
        // A trailing percent with no conversion letter after it ends the scan.
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(pos, end - pos + 1));
        pos = end + 1;
    }
    return out;
}

// The shipped tables: every Chinese text has an English one to fall back to
// and takes the same arguments, so a caller's format stays valid in both.
TEST(StringTable, ShippedTablesAgree)
{
    // VT_SOURCE_DIR must be a string literal, because it is joined to the path by literal
    // concatenation.
    const std::string folder = VT_SOURCE_DIR "/res/strings/";
    const auto english = StringTable::load(folder + "en.tsv");
    const auto chinese = StringTable::load(folder + "zh_CN.tsv");
    ASSERT_GT(english.size(), 0u);
    ASSERT_GT(chinese.size(), 0u);
    // Only numbers present in the Chinese table are checked, so English entries without a Chinese
    // text are allowed.
    for (const uint32_t number : chinese.numbers()) {
        const auto zh = chinese.find(number);
        const auto en = english.find(number);
        ASSERT_TRUE(en) << "string " << number << " has no English text";
        EXPECT_EQ(conversions(*zh), conversions(*en)) << "string " << number;
    }
    // Text 1314 is the one the language test below reads, and it must take exactly one %s.
    EXPECT_EQ(conversions(english.find(1314).value_or("")), std::vector<std::string>{"%s"});
}

TEST(StringTable, UiLanguagePicksTheTableEnglishIsTheFallback)
{
    // Loads the tables that numberedText and setUiLanguage work on.
    loadStringTables(VT_SOURCE_DIR "/res/strings");
    const auto english = numberedText(1314);
    ASSERT_TRUE(english);
    setUiLanguage(kLangChinese);
    EXPECT_EQ(uiLanguage(), kLangChinese);
    const auto chinese = numberedText(1314);
    setUiLanguage(1031);  // any other language: English
    EXPECT_EQ(numberedText(1314), english);
    // English is restored before the ASSERTs below, so a failing assert cannot leave Chinese
    // selected for later tests.
    setUiLanguage(kLangEnglish);
    ASSERT_TRUE(chinese);
    EXPECT_NE(*chinese, *english);
    // A number found in no table gives an empty optional, even with English as the fallback.
    EXPECT_FALSE(numberedText(4000000000u));

    loadStringTables("/nonexistent");  // no tables: no texts
    EXPECT_FALSE(numberedText(1314));
}

}  // namespace
