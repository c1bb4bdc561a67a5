// Starting and stopping a simulator process of the build (orchsim,
// veltrane-datapathd) from a test. Real time throughout: the child is a real
// process, whatever clock the test installed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vt::test {

// Starts `words` (program path first) with stdout to `stdoutPath` (created,
// truncated) and stderr to `stderrPath`; an empty `stderrPath` sends stderr
// to the stdout file, appended. False when it could not start.
bool spawnChild(const std::vector<std::string>& words, const std::string& stdoutPath, const std::string& stderrPath,
                pid_t& pid);

// SIGTERM, then waits up to `limit` for the end; SIGKILL after that. Returns
// the exit status, or -1 when it had to be killed or never ran. `pid` is -1
// afterwards.
int stopChild(pid_t& pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// True while the child runs; reaps it (and sets `pid` to -1) once it ended.
bool childRunning(pid_t& pid);

}  // namespace vt::test
