// Running a helper program of the system and keeping what it prints: the
// diagnosis gathers the system's own reports (addresses, routes, the
// journal, crash reports) this way. The program is named by an argument
// vector and started without a shell; its output is bounded in size and
// time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::platform {

struct ProgramLimits {
    uint64_t maxOutputBytes = 8u << 20;  // more is cut off and the program ended
    uint32_t timeoutMs = 20000;          // real time; then the program is ended
};

struct ProgramOutput {
    uint32_t launchError = 0;   // 0 when it started; 2 when this machine has no such program
    int exitStatus = -1;        // its exit status; -1 when a signal ended it
    uint64_t bytes = 0;         // bytes written to the file
    bool cut = false;           // the output reached the bound
    bool timedOut = false;      // it ran longer than the limit
    uint32_t writeError = 0;    // the output file could not be written (system error number)
};

// Starts `argv[0]` (looked up on PATH) with `argv`, standard input from
// /dev/null, and appends its standard output and error to `outputFile`
// (opened as with openPrivateFile "ab"). Waits until it ends, the output
// reaches the bound or the time-out passes.
ProgramOutput runProgramToFile(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
                               const ProgramLimits& limits = {});

// The same with the output kept in `text` (bounded likewise).
ProgramOutput runProgramToText(const std::vector<std::string>& argv, std::string& text,
                               const ProgramLimits& limits = {});

// Whether a program of that name is found on PATH (an executable file).
bool programAvailable(const std::string& name);

}  // namespace vt::platform
