// What the helper runs to its end (ip, swanctl's commands, resolvconf) and
// the small text helpers its steps share.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::tunneld {

struct Outcome {
    uint32_t code = 0;  // 0 or a remote-access error number
    std::string text;   // what failed, in words
};

struct ToolRun {
    int exitStatus = -1;  // -1 when it could not start or ran too long
    std::string output;   // standard output and error
};

inline constexpr std::chrono::milliseconds kToolLimit{10000};

// Runs an argument vector (no shell) and keeps its output.
ToolRun runTool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = kToolLimit);
// The whole file, or empty.
std::string readText(const std::filesystem::path& path);
// The last `count` lines of a log on one line, for a failure's text.
std::string lastLines(const std::string& text, size_t count);
// Writes a file that only root can read, never through a link.
bool writePrivate(const std::filesystem::path& path, const std::string& text);
// Splits at blanks.
std::vector<std::string> words(const std::string& text);

}  // namespace vt::tunneld
