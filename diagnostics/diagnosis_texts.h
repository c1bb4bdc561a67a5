// Numbered log texts of the diagnosis and its upload
// (res/strings/<lang>-diagnostics.tsv).
#pragma once

#include <cstdint>

namespace vt::diagnosis_text {

inline constexpr uint32_t kFailedWithCode = 1587;      // %s what, %u error code
inline constexpr uint32_t kRequestFailed = 284;        // %u result, %s reply, %u status
inline constexpr uint32_t kLogsRequested = 285;        // %s header name
inline constexpr uint32_t kCollecting = 380;
inline constexpr uint32_t kJournalDone = 381;
inline constexpr uint32_t kNetworkDone = 382;
inline constexpr uint32_t kDispatcherEnd = 383;
inline constexpr uint32_t kCannotOpen = 384;           // %s file, %u error code
inline constexpr uint32_t kUploadStarts = 386;
inline constexpr uint32_t kAnnounceRefused = 387;
inline constexpr uint32_t kSizeUnknown = 390;          // %u error code
inline constexpr uint32_t kAnnounceReply = 391;        // %u status, %u result, %s reply
inline constexpr uint32_t kUploadAddress = 393;
inline constexpr uint32_t kReporting = 394;
inline constexpr uint32_t kUploadFailed = 395;
inline constexpr uint32_t kUploadReply = 396;          // %u status, %u result, %s reply
inline constexpr uint32_t kReportFailed = 397;
inline constexpr uint32_t kCrashSearchFailed = 1601;   // %s what, %u error code
inline constexpr uint32_t kNewCrashDump = 1602;        // %s "DataPath" or "UI", %s dump name
inline constexpr uint32_t kNoToken = 2600;
inline constexpr uint32_t kNoCustomer = 2601;
inline constexpr uint32_t kFileCut = 2602;             // %s file, %llu size, %llu kept
inline constexpr uint32_t kProgramFailed = 2603;       // %s program, %u launch error, %d exit status
inline constexpr uint32_t kRunStarts = 2604;           // %d only-if-pending, %d type, %d crash upload
inline constexpr uint32_t kRunSkipped = 2605;          // %s why
inline constexpr uint32_t kRunEnded = 2606;            // %s zip, %lld event
inline constexpr uint32_t kBundleFailed = 2607;        // %s why
inline constexpr uint32_t kNotAvailable = 2431;        // %s the missing step

}  // namespace vt::diagnosis_text
