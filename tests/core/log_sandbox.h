// A private data folder for the client log: XDG_DATA_HOME points into a
// fresh temporary folder, local time is UTC, and the process-wide log is
// reset before and after, so each test starts from a log never opened.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/client_log.h"
#include "core/log_file.h"
#include "core/log_record.h"

namespace vt::test {

class LogSandbox {
public:
    LogSandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-log-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
        ClientLog::resetForTests();
    }
    ~LogSandbox()
    {
        ClientLog::resetForTests();
        unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    LogSandbox(const LogSandbox&) = delete;
    LogSandbox& operator=(const LogSandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path logFile() const { return root_ / "data" / "pexlin" / "clientUI.log"; }

    std::string fileBytes() const
    {
        std::string bytes;
        logfile::readAll(logFile(), bytes);
        return bytes;
    }
    std::vector<std::string> records() const { return logrec::fileLines(fileBytes()); }

private:
    std::filesystem::path root_;
};

// UTF-16LE bytes of a UTF-16 literal, written out independently of the log's
// own conversion.
inline std::string leBytes(std::u16string_view units)
{
    std::string bytes;
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace vt::test
