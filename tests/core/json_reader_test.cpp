/*
 * Table-driven tests pin down how the JsonGet readers take one member's value out of reply text by
 * searching for the quoted key instead of parsing the JSON. The first occurrence anywhere wins,
 * even inside a nested object or a string value, and each reader ends its value at a fixed marker.
 * A missing key, a truncated value or text that is not JSON gives the caller's default. Each row
 * passes its description to SCOPED_TRACE, so a failure names the row. The last test runs every
 * reader on every prefix of one reply, to check that none reads past the end of its text.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace vt;

namespace {

// One row for a reader that returns text: the input, the key looked up, and the expected result,
// which is kDefault where the reader must fall back.
struct StringCase {
    const char* what;
    const char* json;
    const char* key;
    const char* expected;
};

// Passed as the default to the text readers, so a row expecting it shows that no value was found.
constexpr const char* kDefault = "<default>";

}  // namespace

TEST(JsonReader, StringValues)
{
    // A string value starts at the quote after the key and ends at the first quote followed by a
    // comma or a closing brace. An inner quote-comma therefore cuts the value, and a later
    // member's quote-comma can stretch it across members. The key must match as whole quoted text,
    // so errorcode and codes are skipped. A quoted "code" inside a value still matches: the value
    // then runs from the next quote to the quote-brace, giving code":"x. White space is trimmed,
    // escapes stay as written, and UTF-8 bytes pass through unchanged.
    const StringCase cases[] = {
        {"member before others", R"({"code":"abc","x":1})", "code", "abc"},
        {"last member ends at quote-brace", R"({"a":"1","code":"abc"})", "code", "abc"},
        {"empty value", R"({"a":"","b":"c"})", "a", ""},
        {"first occurrence is in a nested object", R"({"data":{"code":"inner"},"code":"outer"})", "code",
         "inner"},
        {"unquoted occurrence in a value is skipped", R"({"message":"bad code here","code":"x"})", "code", "x"},
        {"longer keys are not the key", R"({"errorcode":"1","codes":"2","code":"3"})", "code", "3"},
        {"quoted key inside a string value is found", R"({"name":"code","code":"x"})", "code", R"(code":"x)"},
        {"value is cut at the first quote-comma", R"({"message":"a",b","code":1})", "message", "a"},
        {"quote-comma of a later member ends the value", R"({"a":"x"},{"b":"y","c":1})", "a", R"(x"},{"b":"y)"},
        {"white space trimmed", "{\"a\":\" \t padded \r\n\"}", "a", "padded"},
        {"escapes are not decoded", R"({"a":"x\/y\"z"})", "a", R"(x\/y\"z)"},
        {"UTF-8 value", "{\"name\":\"\xE5\xBC\xA0\xE4\xB8\x89\",\"x\":1}", "name", "\xE5\xBC\xA0\xE4\xB8\x89"},
        {"missing key", R"({"a":"1"})", "code", kDefault},
        {"key without closing quote", R"({"code)", "code", kDefault},
        {"truncated after key", R"({"code")", "code", kDefault},
        {"truncated after colon", R"({"code":)", "code", kDefault},
        {"truncated value", R"({"code":"abc)", "code", kDefault},
        {"not JSON at all", "<html><body>code: 500</body></html>", "code", kDefault},
        {"empty text", "", "code", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonGetString(c.json, c.key, kDefault), c.expected);
    }
}

TEST(JsonReader, LongStringKeepsQuoteCommaInside)
{
    // The regular expression holds a quote-comma inside its character class. The plain reader
    // stops there, while the long reader runs on to the quote-comma-quote that opens the next
    // member.
    const char* reply = R"({"pwdRegularStr":"^(?=.*[",]).{8,}$","clientName":"eight or more"})";
    EXPECT_EQ(JsonGetString(reply, "pwdRegularStr"), "^(?=.*[");
    EXPECT_EQ(JsonGetLongString(reply, "pwdRegularStr"), R"(^(?=.*[",]).{8,}$)");

    // The long reader also ends at a quote followed by ]. A quote-comma with no quote after it, as
    // in "x",1}, ends nothing, so that row gives the default.
    const StringCase cases[] = {
        {"ends at quote-bracket without quote-comma-quote", R"({"r":"a",b"]})", "r", R"(a",b)"},
        {"trimmed", R"({"r":" x ","y":"z"})", "r", "x"},
        {"no end at all", R"({"r":"x",1})", "r", kDefault},
        {"missing key", R"({"a":"x","b":"y"})", "r", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonGetLongString(c.json, c.key, kDefault), c.expected);
    }
}

TEST(JsonReader, IntegerValues)
{
    struct Case {
        const char* what;
        const char* json;
        int32_t expected;
    };
    constexpr int32_t def = -1;
    // Digits are converted after white space and an optional sign, up to the first non-digit, so
    // 12abc gives 12 and 1.5 gives 1. The value must be ended by a comma or closing brace in the
    // text, which is why {"code":12 falls back. Results outside int32 saturate at its limits. A
    // quoted number, null, a bare sign or nothing gives the default.
    const Case cases[] = {
        {"plain", R"({"code":200,"a":1})", 200},
        {"last member", R"({"a":1,"code":-17})", -17},
        {"plus sign", R"({"code":+5})", 5},
        {"conversion stops at a non-digit", R"({"code":12abc,"a":1})", 12},
        {"fraction cut", R"({"code":1.5})", 1},
        {"white space around", R"({"code": 42 })", 42},
        {"nested object first", R"({"data":{"code":7},"code":8})", 7},
        {"above the range saturates", R"({"code":99999999999})", std::numeric_limits<int32_t>::max()},
        {"below the range saturates", R"({"code":-99999999999})", std::numeric_limits<int32_t>::min()},
        {"minimum", R"({"code":-2147483648})", std::numeric_limits<int32_t>::min()},
        {"quoted number", R"({"code":"200"})", def},
        {"null", R"({"code":null})", def},
        {"sign only", R"({"code":-})", def},
        {"empty", R"({"code":})", def},
        {"truncated", R"({"code":12)", def},
        {"missing", R"({"status":200})", def},
        {"not JSON", "code=200", def},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonGetInt(c.json, "code", def), c.expected);
    }
}

TEST(JsonReader, Int64Values)
{
    struct Case {
        const char* json;
        int64_t expected;
    };
    // 9223372036854775808 is one past the int64 maximum and saturates to it, while
    // -9223372036854775808 is exactly the minimum. The bare word x gives the default 5.
    const Case cases[] = {
        {R"({"t":1700000000123})", 1700000000123LL},
        {R"({"t":9223372036854775807})", std::numeric_limits<int64_t>::max()},
        {R"({"t":9223372036854775808})", std::numeric_limits<int64_t>::max()},
        {R"({"t":-9223372036854775808})", std::numeric_limits<int64_t>::min()},
        {R"({"t":-99999999999999999999})", std::numeric_limits<int64_t>::min()},
        {R"({"t":x})", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonGetInt64(c.json, "t", 5), c.expected);
    }
}

TEST(JsonReader, BooleanValues)
{
    struct Case {
        const char* json;
        bool expectedWithTrueDefault;
        bool expectedWithFalseDefault;
    };
    // Each row is read with both defaults. Where the two columns agree, a real true or false was
    // read. Where they differ, the reader fell back: only bare lower-case words count, so "true",
    // TRUE, 1 and a cut tru are all rejected.
    const Case cases[] = {
        {R"({"ok":true})", true, true},
        {R"({"ok":false,"b":1})", false, false},
        {R"({"data":{"ok":false,"x":1},"ok":true})", false, false},  // nested object first
        // The value runs to the next ",", here past the inner "}": "false}".
        {R"({"data":{"ok":false},"ok":true})", true, false},
        {R"({"ok":"true"})", true, false},
        {R"({"ok":TRUE})", true, false},
        {R"({"ok":1})", true, false},
        {R"({"ok":tru)", true, false},
        {R"({"other":false})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonGetBool(c.json, "ok", true), c.expectedWithTrueDefault);
        EXPECT_EQ(JsonGetBool(c.json, "ok", false), c.expectedWithFalseDefault);
    }
}

TEST(JsonReader, ArrayText)
{
    // The text between the first [ after the key and the first ] after that is returned without
    // brackets. A nested array is therefore cut at its first ], and a key whose own value is not
    // an array takes a later member's array.
    const StringCase cases[] = {
        {"numbers", R"({"rsaType":[1,2],"x":3})", "rsaType", "1,2"},
        {"strings", R"({"list":["a","b"]})", "list", R"("a","b")"},
        {"empty", R"({"list":[]})", "list", ""},
        {"ends at the first closing bracket", R"({"list":[[1,2],[3]]})", "list", "[1,2"},
        {"first bracket after the key, even of a later member", R"({"a":1,"b":[2]})", "a", "2"},
        {"no bracket after the key", R"({"list":1})", "list", kDefault},
        {"truncated", R"({"list":[1,2)", "list", kDefault},
        {"missing", R"({"x":[1]})", "list", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonGetArrayText(c.json, c.key, kDefault), c.expected);
    }
}

TEST(JsonReader, ObjectList)
{
    using List = std::vector<std::string>;
    const List def{"<default>"};
    struct Case {
        const char* what;
        const char* json;
        List expected;
    };
    // Elements run from { to their first }, so a nested object loses its outer brace, and the
    // array ends at }] rather than at an inner ]. An array without objects gives an empty list,
    // not the default, and later arrays are not searched. Only a missing key, a non-array value or
    // a truncated array gives the default.
    const Case cases[] = {
        {"two objects", R"({"authConfigs":[{"a":"1"},{"b":"2"}],"x":1})", {R"({"a":"1"})", R"({"b":"2"})"}},
        {"array ends at brace-bracket, not at an inner bracket", R"({"authConfigs":[{"a":[1]},{"b":2}]})",
         {R"({"a":[1]})", R"({"b":2})"}},
        {"a nested object is cut at its first closing brace", R"({"authConfigs":[{"a":{"b":1}}]})",
         {R"({"a":{"b":1})"}},
        {"empty array, later arrays untouched", R"({"authConfigs":[],"other":[{"a":1}]})", {}},
        {"array of numbers", R"({"authConfigs":[1,2],"other":[{"a":1}]})", {}},
        {"truncated", R"({"authConfigs":[{"a":1},{"b":2)", def},
        {"no array", R"({"authConfigs":null})", def},
        {"missing", R"({"x":[{"a":1}]})", def},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonGetObjectList(c.json, "authConfigs", def), c.expected);
    }
    // The objects are read again with the same reader.
    const List objects = JsonGetObjectList(R"({"authConfigs":[{"authType":"oauth2","configUrl":"/x"}]})",
                                           "authConfigs");
    ASSERT_EQ(objects.size(), 1u);
    // Each returned element is itself valid input for the same readers.
    EXPECT_EQ(JsonGetString(objects[0], "configUrl"), "/x");
}

// Every reader on every prefix of a reply, each prefix in a buffer of its
// exact size: a read past the text shows under AddressSanitizer, and a
// truncated value never yields a made-up one.
TEST(JsonReader, TruncatedRepliesStayInsideTheText)
{
    // The reply holds a nested object, an object array, a number array and a rule value with a
    // quote-comma inside, so every reader's end markers fall at some prefix length.
    const std::string reply =
        R"({"code":0,"message":"ok","data":{"token":"t-1","expires":1700000000123,"flag":true},)"
        R"("authConfigs":[{"authType":"oauth2"},{"authType":"ding-ding"}],"rsaType":[1],"rule":"a",b"]})";
    // The empty key is included, so every reader is also run with it on each prefix.
    const char* keys[] = {"code", "message", "token", "expires", "flag", "authConfigs", "rsaType", "rule", ""};
    for (size_t length = 0; length <= reply.size(); ++length) {
        // At least one byte is allocated so the empty prefix still has a buffer; the view covers
        // only length bytes.
        std::unique_ptr<char[]> exact(new char[length > 0 ? length : 1]);
        std::memcpy(exact.get(), reply.data(), length);
        const std::string_view text(exact.get(), length);
        for (const char* key : keys) {
            SCOPED_TRACE(std::string(text) + " / " + key);
            const std::string value = JsonGetString(text, key, kDefault);
            // A returned string must be a piece of the text itself, never a value pieced together
            // from a cut reply.
            EXPECT_TRUE(value == kDefault || text.find(value) != std::string_view::npos);
            // These results are not checked; the calls matter only for the bounds check.
            JsonGetLongString(text, key, kDefault);
            JsonGetArrayText(text, key, kDefault);
            JsonGetObjectList(text, key);
            JsonGetInt(text, key, -1);
            JsonGetInt64(text, key, -1);
            JsonGetBool(text, key, false);
        }
        // Up to and including the prefix {"code":0, no comma follows the 0 yet, so the integer
        // reader must not report it as read.
        if (length < reply.find(R"(,"message")")) {
            EXPECT_EQ(JsonGetInt(text, "code", -1), -1) << text;
        }
    }
}
