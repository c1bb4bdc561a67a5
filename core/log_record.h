// The pieces of one log record: its tag, its local time stamp, the line
// format, the UTF-16LE bytes that reach the file, and the date test that
// decides whether a stored record is recent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_log.h"
#include "platform/clock.h"

namespace vt::logrec {

// First bytes of every log file: the UTF-16LE byte-order mark.
inline constexpr char kByteOrderMark[] = "\xFF\xFE";
inline constexpr size_t kByteOrderMarkSize = 2;

// "[DEBUG]", "[INFO]", "[WARN]", "[ERROR]", "[NOTICE]", or "[UNKNOWN]" for
// any other value.
const char* tag(LogLevel level);

// Local time "%Y-%m-%d %H:%M:%S"; empty when it cannot be formatted.
std::string localTimeStamp(platform::WallTime when);

// The message with every control character but the tab escaped: line feed
// and carriage return as "\n" and "\r", the others (and DEL) as "\xHH", so
// that one message always stays one record.
std::string escapeControls(std::string_view message);

// "<time> <tag> <message>\n".
std::string formatRecord(platform::WallTime when, LogLevel level, std::string_view message);

// UTF-8 text as the UTF-16LE bytes written to the file.
std::string toFileBytes(std::string_view utf8);

// Lines of a log file's content (UTF-16LE, with or without its byte-order
// mark) as UTF-8, without their line feeds. A trailing line without a line
// feed counts; the empty rest after the last line feed does not.
std::vector<std::string> fileLines(std::string_view fileBytes);

// True when the date at the start of `line` ("YYYY-MM-DD", up to the first
// space; year > 2020, month 1-12, day 1-31) names a day whose local
// midnight lies after now - days x 24 h and not after now.
bool isRecent(std::string_view line, platform::WallTime now, int days);

// Splits a record at runs of spaces into date, time and tag; the message is
// the rest after the single space that ends the tag. Missing parts stay empty.
void splitLine(std::string_view line, std::string& date, std::string& time, std::string& level,
               std::string& message);

}  // namespace vt::logrec
