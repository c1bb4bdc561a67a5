/*
 * Runs external programs with a time and output limit, and offers the small file and text helpers
 * the tunnel steps share.
 */
#include "tools/tunneld/tool_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/program_output.h"

namespace vt::tunneld {

ToolRun runTool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit)
{
    ToolRun run;
    platform::ProgramLimits limits;
    // Output is capped at 1 MiB; a launch error and a timeout both come back as exit status -1.
    limits.maxOutputBytes = 1u << 20;
    limits.timeoutMs = static_cast<uint32_t>(limit.count());
    const platform::ProgramOutput result = platform::runProgramToText(arguments, run.output, limits);
    run.exitStatus = result.launchError || result.timedOut ? -1 : result.exitStatus;
    return run;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lastLines(const std::string& text, size_t count)
{
    size_t at = text.size();
    // Walks back one newline per line: for "a\nb\nc" and count 2, `at` goes 5, 3, 1, giving " b
    // c"; with fewer lines the whole text is kept.
    while (count-- > 0 && at > 0) {
        const size_t newline = text.rfind('\n', at - 1);
        if (newline == std::string::npos) {
            at = 0;
            break;
        }
        at = newline;
    }
    std::string tail = text.substr(at);
    for (char& c : tail) {
        if (c == '\n')
            c = ' ';
    }
    return tail;
}

bool writePrivate(const std::filesystem::path& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open applies only when it creates the file, so fchmod also tightens one
    // that already existed.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of 0 bytes ends the loop as a failure.
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += static_cast<size_t>(wrote);
    }
    return ::close(fd) == 0 && ok;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;)
        all.push_back(word);
    return all;
}

}  // namespace vt::tunneld
