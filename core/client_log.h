// The client's single text log ("clientUI.log", UTF-16LE with a byte-order
// mark) and owner of the data folder. Process-wide; any thread may log.
// Records written through write() (any level; never those of writeDebug) are
// mirrored to the main window's log list (message 1025), or kept in a bounded
// pending list until that window drains it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {
class MessageTarget;
}

namespace vt {

enum class LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3, Notice = 4 };

inline constexpr uint32_t kMsgLogRecord = 1025;  // WM_USER + 1, payload: std::string record

class ClientLog {
public:
    // Once per process (later calls return at once). `moduleName` selects the
    // string table of numbered messages; nullptr means the executable.
    static void open(const char* moduleName = nullptr);
    static void close();
    static bool enabled();

    static void write(std::string_view text, LogLevel level);
    static void writeDebug(std::string_view text);
    static void writeFormatDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Numbered texts from res/strings; a number without a text logs nothing.
    static void writeResource(uint32_t number, LogLevel level);
    static void writeResourceDebug(uint32_t number);
    static void writeResourceFormat(LogLevel level, uint32_t number, ...);
    static void writeResourceFormatDebug(uint32_t number, ...);

    // Both pass over the first line after the byte-order mark unexamined.
    static void trimOldLines();
    static void readDisplayLines(std::string_view stopA, std::string_view stopB, std::vector<std::string>& lines);
    static void splitLine(std::string_view line, std::string& date, std::string& time, std::string& level,
                          std::string& message);

    // Before open() they name the default places (nothing is created). Both
    // are empty when no home folder is known; the log then writes only to a
    // file that the C API names.
    static std::filesystem::path dataFolder();
    static std::filesystem::path logFilePath();
    // The C API's Init may name another log file.
    static void setLogFilePath(const std::filesystem::path& path);

    // The main window with its log list (control 1040) attaches during its
    // initialisation: pending records are posted to it in order, under the
    // log lock, and later records go to it directly. Detach before it goes.
    static void attachMainWindow(platform::MessageTarget* target);
    static void detachMainWindow();

    // The module name given to open() (empty: the executable).
    static std::string moduleName();

    // Tests only: forgets everything (closed, never opened, no paths, no
    // pending records, no main window) so that open() runs again.
    static void resetForTests();
};

}  // namespace vt
