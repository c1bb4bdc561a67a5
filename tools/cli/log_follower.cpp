/*
 * Follows the UTF-16LE client log by byte offset and turns newly appended bytes into UTF-8 lines.
 * LogWatch watches the log's folder with inotify so that a sleeping caller wakes when the log may
 * have grown. LogFollower::poll does the reading and is called repeatedly; between calls it keeps
 * the offset and any unfinished bytes. showLogLine and shortLogLine then filter and shorten those
 * lines, both through ClientLog::splitLine.
 */
#include "tools/cli/log_follower.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>

#include <sys/inotify.h>
#include <unistd.h>

#include "core/client_log.h"
#include "core/text.h"

namespace vt::cli {

namespace {

// At most this much is read per poll, so that a huge log does not stall
// the status display; the rest follows at the next polls.
constexpr uint64_t kMaxReadPerPoll = 1024 * 1024;

// A missing or unreadable file counts as size 0. The follower therefore starts at the beginning of
// a log that appears later, and a vanished log reads as shrunk.
uint64_t fileSize(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

LogWatch::LogWatch(const std::filesystem::path& logFile) : name_(logFile.filename().string())
{
    // Non-blocking, so drain's read loop ends once the queue is empty instead of sleeping.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    const std::filesystem::path folder = logFile.has_parent_path() ? logFile.parent_path() : ".";
    // The folder is watched rather than the file, so that creation and replacement by rename are
    // seen. On failure fd_ stays -1, which descriptor() reports as no watch.
    if (::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LogWatch::~LogWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LogWatch::drain()
{
    if (fd_ < 0)
        return false;
    bool aboutLog = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A queue overflow loses events without naming the files, so it counts as a change to
            // the log. Events for other files in the folder are consumed but ignored.
            aboutLog = aboutLog || (event->len > 0 && name_ == event->name) || (event->mask & IN_Q_OVERFLOW);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return aboutLog;
}

// Rounding down to even matters when a record is half written: a 1001-byte file starts at 1000, so
// the stray byte is read again as the first half of its code unit.
LogFollower::LogFollower(std::filesystem::path path) : path_(std::move(path)), offset_(fileSize(path_))
{
    // Stay on a code-unit boundary even if a record is being written now.
    offset_ -= offset_ % 2;
}

std::vector<std::string> LogFollower::poll()
{
    std::vector<std::string> lines;
    const uint64_t size = fileSize(path_);
    // A shorter file was trimmed or replaced, so it is read from its start and any half line from
    // the old file is dropped.
    if (size < offset_) {
        offset_ = 0;
        pending_.clear();
    }
    if (size == offset_)
        return lines;
    std::ifstream file(path_, std::ios::binary);
    if (!file)
        return lines;
    file.seekg(static_cast<std::streamoff>(offset_));
    // At most 1 MiB per call, so 3 MiB of new log arrives over three polls.
    std::string chunk(static_cast<size_t>(std::min(size - offset_, kMaxReadPerPoll)), '\0');
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<size_t>(file.gcount()));
    if (offset_ == 0 && chunk.compare(0, 2, "\xFF\xFE") == 0)
        chunk.erase(0, 2);
    // The offset advances by the bytes actually read. An odd count leaves half a code unit at the
    // end of pending_, which the next read completes.
    offset_ += file.gcount();
    pending_ += chunk;

    // Cut at every UTF-16 line feed; whatever follows the last one waits.
    size_t lineStart = 0;
    // Stepping by two checks only code-unit starts, because pending_ always begins on one. For
    // example, bytes 41 00 0D 00 0A 00 give the units A and CR; the CR is dropped and the line is
    // "A".
    for (size_t i = 0; i + 1 < pending_.size(); i += 2) {
        if (pending_[i] != '\n' || pending_[i + 1] != '\0')
            continue;
        std::u16string units((i - lineStart) / 2, u'\0');
        for (size_t k = 0; k < units.size(); ++k) {
            const auto low = static_cast<unsigned char>(pending_[lineStart + 2 * k]);
            const auto high = static_cast<unsigned char>(pending_[lineStart + 2 * k + 1]);
            units[k] = static_cast<char16_t>(low | (high << 8));
        }
        if (!units.empty() && units.back() == u'\r')
            units.pop_back();
        lines.push_back(toUtf8(units));
        lineStart = i + 2;
    }
    pending_.erase(0, lineStart);
    return lines;
}

bool showLogLine(std::string_view line, LogFilter filter)
{
    if (filter == LogFilter::Everything)
        return true;
    std::string date, time, level, message;
    ClientLog::splitLine(line, date, time, level, message);
    if (level == "[WARN]" || level == "[ERROR]" || level == "[NOTICE]")
        return true;
    const std::string lower = lowerCase(message);
    if (level == "[DEBUG]")
        return lower.find("heartbeat") != std::string::npos;
    if (level != "[INFO]")
        return false;
    // The steps of connect, reconnect and disconnect, the heartbeat and the
    // server's actions, the threads that keep the session, the datapath and
    // the link; not the details of each request.
    static constexpr std::array kTopics = {"heartbeat",
                                           "action",
                                           "reconnect",
                                           "start connecting",
                                           "connected",
                                           "connect end",
                                           "connection mode",
                                           "connecting user",
                                           "start disconnecting",
                                           "disconnect end",
                                           "disconnect notification",
                                           "monitor thread",
                                           "statistics thread",
                                           "datapath is up",
                                           "datapath stopped",
                                           "datapath went down",
                                           "link lost",
                                           "tunnel",
                                           "session"};
    // Topics match as substrings, so "connected" also matches inside "disconnected". Only
    // "connect" must be the whole message.
    return lower == "connect" || std::any_of(kTopics.begin(), kTopics.end(),
                                             [&](const char* topic) { return lower.find(topic) != std::string::npos; });
}

std::string shortLogLine(std::string_view line)
{
    std::string date, time, level, message;
    ClientLog::splitLine(line, date, time, level, message);
    // Lines that do not split into a 10-character date, an 8-character time and a bracketed level
    // are returned unchanged.
    if (date.size() != 10 || time.size() != 8 || level.size() < 3 || level.front() != '[' || level.back() != ']')
        return std::string(line);
    level = level.substr(1, level.size() - 2);
    // Padding aligns the messages: "[INFO]" becomes "INFO" plus two spaces, while longer levels
    // keep their length.
    level.resize(std::max<size_t>(level.size(), 6), ' ');
    return time + " " + level + message;
}

} // namespace vt::cli
