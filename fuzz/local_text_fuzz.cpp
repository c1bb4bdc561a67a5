// libFuzzer target for texts the client reads back from its own files or
// from other programs: UTF-8 and UTF-16 conversions, protected values of
// the settings hive, the lines of a log file, and the process expressions
// of posture rules. Input layout: the first byte picks the reader (modulo
// 5), the rest is its text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_record.h"
#include "core/text.h"
#include "core/value_cipher.h"
#include "session/process_expression.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::u16string unitsOf(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return units;
}

size_t surrogatePairs(std::u16string_view units)
{
    size_t pairs = 0;
    for (const char16_t unit : units)
        pairs += unit >= 0xDC00 && unit <= 0xDFFF;
    return pairs;
}

void checkUtf8(std::string_view text)
{
    const std::u16string units = vt::toUtf16(text);
    require(vt::utf16Length(text) == units.size());
    require(vt::codePointCount(text) == units.size() - surrogatePairs(units));
    // What a conversion produced converts back unchanged.
    const std::string normal = vt::toUtf8(units);
    require(vt::toUtf16(normal) == units);
    require(vt::toUtf8(vt::toUtf16(normal)) == normal);
}

void checkUtf16(std::string_view bytes)
{
    const std::string text = vt::toUtf8(unitsOf(bytes));
    require(vt::toUtf8(vt::toUtf16(text)) == text);
}

const vt::ValueCipher& fuzzCipher()
{
    static const vt::ValueCipher cipher(vt::CipherKey{'f', 'u', 'z', 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    return cipher;
}

void checkProtected(std::string_view bytes)
{
    // A stored value, whatever its digits, reads as UTF-8 text or nothing.
    const std::u16string stored = unitsOf(bytes);
    if (const auto text = vt::unprotectText(stored, fuzzCipher()))
        require(vt::toUtf8(vt::toUtf16(*text)) == *text);
    // A protected text reads back up to its first zero byte.
    const std::string shown = vt::protectText(bytes, fuzzCipher());
    require(!shown.empty() && shown.size() % 32 == 0 && shown.size() > 2 * bytes.size());
    require(shown.find_first_not_of("0123456789ABCDEF") == std::string::npos);
    const auto back = vt::unprotectText(vt::toUtf16(shown), fuzzCipher());
    require(back && *back == vt::toUtf8(vt::toUtf16(bytes.substr(0, bytes.find('\0')))));
}

void checkLogLines(std::string_view bytes)
{
    size_t feeds = 0;
    for (const char16_t unit : unitsOf(bytes))
        feeds += unit == u'\n';
    const auto lines = vt::logrec::fileLines(bytes);
    require(lines.size() <= feeds + 1);
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    for (const std::string& line : lines) {
        require(line.find('\n') == std::string::npos);
        vt::logrec::isRecent(line, now, 60);
        std::string date, time, level, message;
        vt::logrec::splitLine(line, date, time, level, message);
    }
    // Whatever a message holds, its record is one line of the file.
    const std::string text = vt::toUtf8(vt::toUtf16(bytes));
    const std::string record =
        vt::logrec::formatRecord(now, vt::LogLevel::Info, vt::logrec::escapeControls(text));
    const std::string file = vt::logrec::kByteOrderMark + vt::logrec::toFileBytes(record);
    const auto written = vt::logrec::fileLines(file);
    require(written.size() == 1 && written[0] + "\n" == record);
}

void checkExpression(std::string_view input)
{
    // Running names up to the first "#", the expression after it.
    const size_t split = input.find('#');
    const std::string_view names = split == std::string_view::npos ? std::string_view{} : input.substr(0, split);
    const std::string_view expression = split == std::string_view::npos ? input : input.substr(split + 1);
    std::vector<std::string> running;
    for (size_t start = 0; start <= names.size();) {
        const size_t end = std::min(names.find(',', start), names.size());
        running.emplace_back(names.substr(start, end - start));
        start = end + 1;
    }
    const vt::ExpressionResult result = vt::evaluateProcessExpression(expression, running);
    const bool compound = expression.find("&&") != std::string_view::npos ||
                          expression.find("||") != std::string_view::npos;
    if (result.invalid || !compound)
        return;
    // "(e) && (e)" and "(e) || (e)" say what e says.
    const std::string e(expression);
    for (const char* op : {" && ", " || "}) {
        const auto twice = vt::evaluateProcessExpression("(" + e + ")" + op + "(" + e + ")", running);
        require(twice.invalid || twice.holds == result.holds);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0:
        checkUtf8(rest);
        break;
    case 1:
        checkUtf16(rest);
        break;
    case 2:
        checkProtected(rest);
        break;
    case 3:
        checkLogLines(rest);
        break;
    case 4:
        checkExpression(rest);
        break;
    }
    return 0;
}
