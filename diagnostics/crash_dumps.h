// Crash dumps of the client's programs. Core files are looked for in the
// data folder ($XDG_DATA_HOME/pexlin) and in the crash folder
// ($XDG_STATE_HOME/pexlin/crashDumps): "core.veltrane-datapathd*" is the
// datapath's (type 1), any other "core*" file the client's (type 0). Where
// systemd-coredump keeps them instead, `coredumpctl` lists the client's
// crashes; those are named "coredump-<pid>" and their report (with the
// stack trace systemd made) goes into the bundle as "coredump.txt".
//
// Only this user's crashes count: core files that belong to this user, and
// coredumpctl entries whose UID is this user's.
//
// A dump is new while its name does not occur in the plain setting
// "CrashFileName" (the reported ones, written after a complete upload).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

inline constexpr int kCrashDatapath = 1;
inline constexpr int kCrashClient = 0;
inline constexpr int kCrashNone = 2;

struct CrashDump {
    int type = kCrashNone;
    std::string name;              // file name, or "coredump-<pid>"
    std::filesystem::path path;    // the file; empty for a systemd-coredump entry
    std::string coredumpPid;       // systemd-coredump's PID of the entry
};

// The folders searched, in order, with the type of their dumps.
std::filesystem::path CrashDumpFolder();

// Every new dump, datapath dumps first.
std::vector<CrashDump> FindNewCrashDumps();
// The first new dump (type kCrashNone when there is none).
CrashDump FindNewCrashDump();

// Writes systemd-coredump's report of `dump` into `file` (only for entries
// of systemd-coredump).
void WriteCoredumpReport(const CrashDump& dump, const std::filesystem::path& file);

}  // namespace vt
