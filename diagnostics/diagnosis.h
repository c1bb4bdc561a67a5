// The diagnosis run: on a worker thread it gathers the state of the
// connection, system information, the system journal, network tests, crash
// dumps and the client's own log into one zip bundle in the data folder,
// uploads it to the orchestrator's log store (diagnostics/upload.h) and tells
// the requesting window the outcome (message 1039). One run at a time: the
// diagnosis lock serialises runs started from different places, and a second
// run waits for the first, then builds its own bundle.
//
// Starters:
//   - the diagnosis page's "Start" button: result window and connection
//     source the main window, (onlyIfPending, uploadType, crashUpload) = (0, 0, 0)
//   - the main window's start-up timer and its status 24549 on the first
//     failure: (0, 0, 1), no window
//   - the controller, heartbeat and disconnect hooks (StartDiagnosisFromHook)
//   - `veltrane-cli diagnose` (RunDiagnosis on its own thread)
//
// Threads: StartDiagnosis and StartDiagnosisFromHook may be called from any
// thread and return at once; RunDiagnosis blocks its caller for the whole run
// (never call it on a window's thread). The outcome is posted to the result
// window from the worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connection/connection_types.h"

namespace vt::platform {
class MessageTarget;
}

namespace vt {

inline constexpr uint32_t kMsgDiagnosisOutcome = 1039;  // WM_USER + 15

// First parameter of message 1039 (the first that applies).
namespace diagnosis_event {
inline constexpr int64_t kPasswordChange = 39321;   // 401, "invalidReasonCode" 1
inline constexpr int64_t kKickedOff = 39320;        // 401, reason 3
inline constexpr int64_t kDirectoryChanged = 39319; // 401, reason 5
inline constexpr int64_t kUpgradeRunning = 4096;    // 502 while an upgrade notice runs
inline constexpr int64_t kNetworkReached = 1;       // added: a network test got a reply
inline constexpr int64_t kAnnounced = 16;           // added: the announcement exchange succeeded
}  // namespace diagnosis_event

// The connection as the main window sees it, read when the run writes
// "connection.log".
struct ConnectionSnapshot {
    bool connected = false;
    ConnectionMode mode = ConnectionMode::Datapath;
};

struct DiagnosisRequest {
    bool collectFiles = true;
    // Receives 1039 (may be none). It must stay valid until the run ends:
    // a window that may close first hands over a relay it can detach.
    platform::MessageTarget* resultWindow = nullptr;
    // The main window's connection state, called on the worker (read
    // atomics, never widgets); empty: no "connection.log".
    std::function<ConnectionSnapshot()> connection;
    bool onlyIfPending = false;  // run only while "DiagnosisResult" is non-zero
    int uploadType = 0;          // "type" of the announcement (0 or 1)
    bool crashUpload = false;    // started to report a new crash dump
    // The person agreed that raw core files of the client go in (they hold
    // whatever was in its memory: tokens, passwords). Off: they are left
    // out and "contents.txt" says so; their text reports still go in.
    bool includeCoreFiles = false;
};

// What the upload produced for the requesting window.
struct UploadOutcome {
    bool passwordChange = false;
    bool kickedOff = false;
    bool directoryChanged = false;
    bool serverReachable = false;  // the announcement exchange succeeded
    bool uploaded = false;         // the whole upload and its report succeeded
    uint32_t failingStatus = 0;    // HTTP status of the failing orchestrator request
    std::string uploadUrl;         // where the bundle went (without its query), when it did
    std::string logId;
    std::string failure;           // why it failed, for a person; empty on success
};

// What one run did.
struct DiagnosisReport {
    bool ran = false;            // false: skipped (nothing pending, no new crash dump)
    std::string skipReason;
    std::filesystem::path bundleFolder;
    std::filesystem::path zipFile;  // empty when no bundle was made
    std::vector<std::string> entries;  // the entry names written into the zip
    bool networkReached = false;
    UploadOutcome upload;
    bool eventSent = false;
    int64_t event = 0;              // wParam of message 1039 (when one was due)
    std::string failure;            // why the bundle could not be made; empty when it was
};

// Starts a run on its own thread and returns at once. False when the thread
// could not be started (logged).
bool StartDiagnosis(const DiagnosisRequest& request);

// The starters of the controller, the heartbeat and the disconnect
// notification (which log the server's request themselves) pass (onlyIfPending, uploadType, crashUpload); the
// connection source installed by SetDiagnosisConnectionSource, if any, fills
// "connection.log".
void StartDiagnosisFromHook(int onlyIfPending, int uploadType, int crashUpload);
void SetDiagnosisConnectionSource(std::function<ConnectionSnapshot()> source);

// The whole run on the calling thread.
DiagnosisReport RunDiagnosis(const DiagnosisRequest& request);

// Waits up to `timeoutMs` of real time for runs started by StartDiagnosis to
// end (at exit of the C API). True when none runs any more.
bool WaitForDiagnoses(uint32_t timeoutMs);

// True while a run uploads its bundle.
bool DiagnosisUploadInProgress();

// The outcome event's first parameter for an upload outcome (collectFiles:
// whether the last two kinds apply) and the 502 upgrade-notice check.
int64_t DiagnosisEventCode(const UploadOutcome& upload, bool networkReached, bool collectFiles,
                           bool upgradeNoticeRunning);

}  // namespace vt
