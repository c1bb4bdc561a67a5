// The files a diagnosis run writes into its bundle folder, each from its
// Linux source. Every step is best-effort: a failure is logged (and, where a
// person reads the file, written into it) and the run goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "diagnostics/diagnosis.h"

namespace vt {

// Bounds of what a run gathers (tests make them small).
struct DiagnosisLimits {
    uint64_t maxFileBytes = uint64_t{100} << 20;    // a gathered file beyond it: its last bytes
    uint64_t maxProgramBytes = uint64_t{32} << 20;  // output of one system program (the journal)
    uint32_t programTimeoutMs = 30000;
};
DiagnosisLimits diagnosisLimits();
void setDiagnosisLimits(const DiagnosisLimits& limits);

// Appends UTF-16LE text (a byte-order mark first when the file is new).
bool AppendUtf16File(const std::filesystem::path& file, std::string_view utf8);
// Appends UTF-8 text.
bool AppendTextFile(const std::filesystem::path& file, std::string_view text);

// "connection.log": the mode and connected lines (UTF-16LE).
void WriteConnectionLog(const std::filesystem::path& file, const ConnectionSnapshot& state);
// "dispatchStart.log" / "dispatchEnd.log": the dispatcher's flow report and
// the shared WAN interface.
void WriteDispatcherLog(const std::filesystem::path& file);
// "device.log": os-release, kernel, `ip addr`, `ip route`, resolv.conf and
// the interface table.
void WriteDeviceLog(const std::filesystem::path& file);
// The tunnel helper's systemd unit, whose journal goes in beside the user's.
inline constexpr const char* kTunnelHelperUnit = "veltrane-tunneld.service";
// "journal.log": of the last day, this user's own entries (_UID) and the
// tunnel helper's unit, nobody else's (journalctl, bounded; a member of
// "adm" or "systemd-journal" could read every user's); a clear line when
// the machine has none.
void WriteJournalLog(const std::filesystem::path& file);
// "rqctl.log": asked of the datapath service (its own tool writes it).
void ProduceRqCtlLog(const std::filesystem::path& file);

// Copies `source` to `destination` (this user's file, 0600); a source larger
// than the limit gives its last `maxFileBytes` bytes (at an even offset, so
// UTF-16 text stays aligned) and a log line. False when nothing was copied.
bool CopyIntoBundle(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vt
