#include "core/client_log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <system_error>

#include "core/log_file.h"
#include "core/log_record.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/hive.h"
#include "platform/message_target.h"

namespace vt {

namespace {

// Records kept for a main window that has not attached yet. Processes
// without one (the C API) never drain the list, so only the newest are kept.
constexpr size_t kPendingLimit = 1000;
constexpr int kTrimDays = 60;
constexpr int kDisplayDays = 15;
// A log that reaches this size is moved aside to "<name>.1" (replacing the
// one before) and a new one is started, so the two never hold much more
// than twice this. The day-based trim alone does not bound a busy log.
constexpr uint64_t kRotateBytes = 8u << 20;

struct LogState {
    // The log lock. Recursive so that a message target that logs while a
    // record is handed over cannot deadlock its own thread.
    std::recursive_mutex lock;
    std::atomic<bool> enabled{false};
    bool opened = false;
    std::string moduleName;
    std::filesystem::path dataFolder;
    std::filesystem::path logFile;
    std::deque<std::string> pending;
    platform::MessageTarget* mainWindow = nullptr;
};

// Never destroyed: threads may still log while the process exits.
LogState& state()
{
    static LogState* const instance = new LogState;
    return *instance;
}

// Empty when no home folder is known: the data is never put in a folder
// that other users share.
std::filesystem::path defaultDataFolder()
{
    if (auto base = platform::appDataFolder())
        return *base / "pexlin";
    return {};
}

void rotate(const std::filesystem::path& file)
{
    std::filesystem::path aside = file;
    aside += ".1";
    std::error_code ignored;
    std::filesystem::rename(file, aside, ignored);  // a failure keeps appending to the same file
}

platform::Message recordMessage(std::string record)
{
    return platform::Message{kMsgLogRecord, 0, std::move(record)};
}

// Appends one record to the file; mirrors it when `mirror` is set.
void writeRecord(std::string_view text, LogLevel level, bool mirror)
{
    LogState& s = state();
    if (!s.enabled.load(std::memory_order_acquire) || text.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Texts from servers and peers go into records too: control characters
    // are escaped so that none can end a record early or forge another.
    std::string record = logrec::formatRecord(platform::clock().wallNow(), level, logrec::escapeControls(text));
    uint64_t size = 0;
    if (logfile::append(s.logFile, logrec::toFileBytes(record), &size) && size >= kRotateBytes)
        rotate(s.logFile);
    // (a failed append loses the record)
    if (!mirror)
        return;
    if (s.mainWindow) {
        s.mainWindow->post(recordMessage(std::move(record)));
        return;
    }
    s.pending.push_back(std::move(record));
    if (s.pending.size() > kPendingLimit)
        s.pending.pop_front();
}

bool hasDisplayTag(std::string_view line)
{
    for (const char* tag : {"[INFO]", "[ERROR]", "[WARN]", "[NOTICE]"})
        if (line.find(tag) != std::string_view::npos)
            return true;
    return false;
}

}  // namespace

void ClientLog::open(const char* moduleName)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.opened)
        return;
    s.opened = true;
    s.moduleName = moduleName ? moduleName : "";
    s.dataFolder = defaultDataFolder();
    // The folder (and its XDG parents, which may be missing on a fresh
    // account) is made for this user alone; one that belongs to another
    // user or that others may write to is not used.
    std::string folderError;
    const bool folderUsable = !s.dataFolder.empty() && platform::preparePrivateFolder(s.dataFolder, folderError);
    if (folderUsable) {
        const std::filesystem::path defaultFile = s.dataFolder / "clientUI.log";
        logfile::createIfMissing(defaultFile);
        if (s.logFile.empty())  // unless the C API named its own file already
            s.logFile = defaultFile;
    }
    // Without a usable folder only a file that the C API named is written.
    if (!s.logFile.empty())
        s.enabled.store(true, std::memory_order_release);
    platform::setHiveNoticeHandler([](const std::string& notice) { ClientLog::write(notice, LogLevel::Error); });
}

void ClientLog::close() { state().enabled.store(false, std::memory_order_release); }

bool ClientLog::enabled() { return state().enabled.load(std::memory_order_acquire); }

void ClientLog::write(std::string_view text, LogLevel level) { writeRecord(text, level, true); }

void ClientLog::writeDebug(std::string_view text) { writeRecord(text, LogLevel::Debug, false); }

void ClientLog::writeFormatDebug(const char* fmt, ...)
{
    if (!enabled())
        return;
    va_list args;
    va_start(args, fmt);
    const std::string text = formatV(fmt, args);
    va_end(args);
    writeDebug(text);
}

void ClientLog::writeResource(uint32_t number, LogLevel level)
{
    if (!enabled())
        return;
    if (const auto text = numberedText(number))
        write(*text, level);
}

void ClientLog::writeResourceDebug(uint32_t number)
{
    if (!enabled())
        return;
    if (const auto text = numberedText(number))
        writeDebug(*text);
}

void ClientLog::writeResourceFormat(LogLevel level, uint32_t number, ...)
{
    if (!enabled())
        return;
    const auto pattern = numberedText(number);
    if (!pattern)
        return;
    va_list args;
    va_start(args, number);
    const std::string text = formatV(pattern->c_str(), args);
    va_end(args);
    write(text, level);
}

void ClientLog::writeResourceFormatDebug(uint32_t number, ...)
{
    if (!enabled())
        return;
    const auto pattern = numberedText(number);
    if (!pattern)
        return;
    va_list args;
    va_start(args, number);
    const std::string text = formatV(pattern->c_str(), args);
    va_end(args);
    writeDebug(text);
}

void ClientLog::trimOldLines()
{
    LogState& s = state();
    // Held throughout so that no record appended meanwhile is lost by the rewrite.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const std::filesystem::path file = logFilePath();
    std::string bytes;
    if (!logfile::readAll(file, bytes))
        return;
    const std::vector<std::string> lines = logrec::fileLines(bytes);
    const platform::WallTime now = platform::clock().wallNow();
    // The first line after the byte-order mark is passed over unexamined;
    // it is older than anything dropped after it, so a rewrite drops it too.
    const size_t firstExamined = lines.empty() ? 0 : 1;
    size_t firstKept = firstExamined;
    while (firstKept < lines.size() && !logrec::isRecent(lines[firstKept], now, kTrimDays))
        ++firstKept;
    if (firstKept == firstExamined)
        return;
    std::string rewritten(logrec::kByteOrderMark, logrec::kByteOrderMarkSize);
    for (size_t i = firstKept; i < lines.size(); ++i)
        rewritten += logrec::toFileBytes(lines[i] + '\n');
    logfile::replace(file, rewritten);
}

void ClientLog::readDisplayLines(std::string_view stopA, std::string_view stopB, std::vector<std::string>& lines)
{
    lines.clear();
    LogState& s = state();
    std::string bytes;
    {
        // Whole records only: the read never sees half of an append.
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (!logfile::readAll(logFilePath(), bytes)) {
            const int error = errno;
            write(std::error_code(error, std::generic_category()).message(), LogLevel::Error);
            return;
        }
    }
    const platform::WallTime now = platform::clock().wallNow();
    const bool stopRule = !stopA.empty() && !stopB.empty();
    bool reachedRecent = false;
    std::vector<std::string> fileLines = logrec::fileLines(bytes);
    // The first line after the byte-order mark is never shown.
    if (!fileLines.empty())
        fileLines.erase(fileLines.begin());
    for (std::string& line : fileLines) {
        if (!reachedRecent && !logrec::isRecent(line, now, kDisplayDays))
            continue;
        reachedRecent = true;
        if (!hasDisplayTag(line))
            continue;
        if (stopRule && line.find(stopA) != std::string::npos && line.find(stopB) != std::string::npos)
            break;
        lines.push_back(std::move(line));
    }
}

void ClientLog::splitLine(std::string_view line, std::string& date, std::string& time, std::string& level,
                          std::string& message)
{
    logrec::splitLine(line, date, time, level, message);
}

std::filesystem::path ClientLog::dataFolder()
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.dataFolder.empty() ? defaultDataFolder() : s.dataFolder;
}

std::filesystem::path ClientLog::logFilePath()
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.logFile.empty())
        return s.logFile;
    const std::filesystem::path folder = dataFolder();
    return folder.empty() ? folder : folder / "clientUI.log";
}

void ClientLog::setLogFilePath(const std::filesystem::path& path)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.logFile = path;
}

void ClientLog::attachMainWindow(platform::MessageTarget* target)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (target) {
        for (std::string& record : s.pending)
            target->post(recordMessage(std::move(record)));
        s.pending.clear();
    }
    s.mainWindow = target;
}

void ClientLog::detachMainWindow() { attachMainWindow(nullptr); }

std::string ClientLog::moduleName()
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.moduleName;
}

void ClientLog::resetForTests()
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.enabled.store(false);
    s.opened = false;
    s.moduleName.clear();
    s.dataFolder.clear();
    s.logFile.clear();
    s.pending.clear();
    s.mainWindow = nullptr;
}

}  // namespace vt
