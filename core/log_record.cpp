/*
 * Builds log records and reads them back. formatRecord joins the time stamp, tag and message into
 * one line, and toFileBytes turns that UTF-8 line into the UTF-16LE bytes the file holds.
 * fileLines turns file content back into UTF-8 lines, and isRecent and splitLine read the date,
 * time and tag as the leading space-separated words of such a line. No state is kept between
 * calls.
 */
#include "core/log_record.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "core/text.h"

namespace vt::logrec {

namespace {

// Parses a whole decimal field; false on anything else (signs, spaces,
// overflow, empty).
bool parseField(std::string_view text, int& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus for int, so it is refused here; a plus sign or leading
    // space already fails, and "12a" fails because end must reach the field's end.
    return error == std::errc() && end == text.data() + text.size() && text.front() != '-';
}

}  // namespace

const char* tag(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "[DEBUG]";
    case LogLevel::Info:
        return "[INFO]";
    case LogLevel::Warn:
        return "[WARN]";
    case LogLevel::Error:
        return "[ERROR]";
    case LogLevel::Notice:
        return "[NOTICE]";
    }
    // Reached only for a value outside the listed enumerators.
    return "[UNKNOWN]";
}

std::string localTimeStamp(platform::WallTime when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    char buffer[64];
    // strftime returns 0 when the text does not fit, which also yields an empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

std::string escapeControls(std::string_view message)
{
    auto isEscaped = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; };
    // Fast path: a message with nothing to escape is returned as a plain copy.
    if (std::none_of(message.begin(), message.end(), [&](char c) { return isEscaped(static_cast<unsigned char>(c)); }))
        return std::string(message);
    std::string out;
    out.reserve(message.size() + 8);
    for (const char ch : message) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isEscaped(c))
            out += ch;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            // High nibble then low nibble: byte 0x1B becomes \x1B and 0x7F becomes \x7F.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string formatRecord(platform::WallTime when, LogLevel level, std::string_view message)
{
    std::string record = localTimeStamp(when);
    record += ' ';
    record += tag(level);
    record += ' ';
    record += message;
    record += '\n';
    return record;
}

std::string toFileBytes(std::string_view utf8)
{
    const std::u16string units = toUtf16(utf8);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        // Low byte first: U+0041 becomes the bytes 0x41 0x00.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::vector<std::string> fileLines(std::string_view fileBytes)
{
    if (fileBytes.substr(0, kByteOrderMarkSize) == std::string_view(kByteOrderMark, kByteOrderMarkSize))
        fileBytes.remove_prefix(kByteOrderMarkSize);
    std::u16string units;
    units.reserve(fileBytes.size() / 2);
    // Pairs bytes low byte first; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < fileBytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(fileBytes[i]) |
                                       static_cast<unsigned char>(fileBytes[i + 1]) << 8);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < units.size()) {
        // Only line feeds split; a carriage return before one stays at the end of its line.
        size_t end = units.find(u'\n', start);
        if (end == std::u16string::npos)
            end = units.size();
        lines.push_back(toUtf8(std::u16string_view(units).substr(start, end - start)));
        // Moving past a final line feed ends the loop, so content ending in a line feed yields no
        // empty last line.
        start = end + 1;
    }
    return lines;
}

bool isRecent(std::string_view line, platform::WallTime now, int days)
{
    const std::string_view date = line.substr(0, line.find(' '));
    const size_t firstDash = date.find('-');
    if (firstDash == std::string_view::npos)
        return false;
    const size_t secondDash = date.find('-', firstDash + 1);
    if (secondDash == std::string_view::npos)
        return false;
    int year = 0, month = 0, day = 0;
    if (!parseField(date.substr(0, firstDash), year) ||
        !parseField(date.substr(firstDash + 1, secondDash - firstDash - 1), month) ||
        !parseField(date.substr(secondDash + 1), day))
        return false;
    if (year <= 2020 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;

    std::tm midnight{};
    midnight.tm_year = year - 1900;
    midnight.tm_mon = month - 1;
    midnight.tm_mday = day;
    midnight.tm_isdst = -1;  // daylight saving as the system knows it
    // mktime reads the fields as local time, so dayStart is that day's local midnight.
    const std::time_t dayStart = std::mktime(&midnight);
    if (dayStart == static_cast<std::time_t>(-1))
        return false;
    const std::time_t current = std::chrono::system_clock::to_time_t(now);
    // Example with days 7: a midnight 6 days 23 hours back counts, one exactly 7 days back does
    // not, today's midnight counts because it is not after now, and a future date fails.
    return dayStart > current - static_cast<std::time_t>(days) * 86400 && dayStart <= current;
}

void splitLine(std::string_view line, std::string& date, std::string& time, std::string& level,
               std::string& message)
{
    date.clear();
    time.clear();
    level.clear();
    message.clear();
    std::string* words[] = {&date, &time, &level};
    size_t pos = 0;
    for (std::string* word : words) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos)
            return;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        word->assign(line.substr(pos, end - pos));
        pos = end;
    }
    // The message starts after the one space that ends the tag.
    if (pos < line.size())
        message.assign(line.substr(pos + 1));
}

}  // namespace vt::logrec
