// Maintenance notices of the orchestrator: the query, the process-wide last
// notice, the announcement test, the background queries of the windows and
// the text the notice dialog shows.
//
// Threads: QueryNotice blocks on the network (workers only); the record is
// guarded, so any thread may read it with LastNotice(). The text functions
// are pure and run on the window's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "connection/connect_status.h"  // kMsgConnectionStatus
#include "platform/message_target.h"

namespace vt {

namespace platform {
class Thread;
}

struct OrchNotice {
    std::string customerId, serial, id, type, templ, title, message;
    int64_t startTime = 0, endTime = 0, currentTime = 0;  // milliseconds since 1970 UTC
    std::string state;
};

struct NoticeQuery {
    bool found = false, queried = false;
};

// Codes of the notice messages.
inline constexpr int64_t kNoticeAnnounce = 24550;       // login result: announce at login
inline constexpr int64_t kNoticeUnavailable = 24549;    // login result after a 502: the notice explains it
inline constexpr int64_t kNoticeMainWindow = 24531;     // main window (message 1027): announce
inline constexpr int64_t kNoticeNone = 4000;            // no running upgrade notice

NoticeQuery QueryNotice(const std::string& customerId, const std::string& serial);
OrchNotice LastNotice();                        // copy of the process-wide record
bool IsNoticeAnnounced(const OrchNotice& n);    // the announcement test (uses the saved "UpgradeNoteId")
void RecordNoticeQueryTime();                   // the time of the last query = now

// The query interval in minutes ("noticeTime" of the last reply, default 60).
uint32_t NoticeQueryInterval();
// True when no query was recorded yet or more than the interval has passed.
bool NoticeQueryDue();

// Runs QueryNotice on a new worker, then posts `message` to `window` with
// `code` when a notice in state "run" of type "upgrade" was found, else with
// 4000. nullptr when the worker cannot start (logged).
std::unique_ptr<platform::Thread> StartNoticeQuery(const std::string& customerId, const std::string& serial,
                                                   platform::MessageTarget* window, uint32_t message, int64_t code);
// The main window's periodic query: QueryNotice, the query time, and 1027
// with 24531 when the announcement test passes.
std::unique_ptr<platform::Thread> StartPeriodicNoticeQuery(const std::string& customerId,
                                                           const std::string& serial,
                                                           platform::MessageTarget* window);

// Saves the notice's id as "UpgradeNoteId" once it has been shown.
bool RememberNoticeShown(const OrchNotice& n, uint32_t* error = nullptr);

// A local date and time of a notice (milliseconds since 1970) in the UI
// language's format.
std::string NoticeTimeText(int64_t millis, uint32_t uiLanguage);

// Positions in UTF-16 code units of `text` (what rich-text controls count).
struct TextSpan {
    size_t start = 0, length = 0;
    bool empty() const { return length == 0; }
};

struct NoticeDialogContent {
    std::string title, text;
    TextSpan bold, blue;  // blue: RGB(0, 149, 218)
    int lineSpacingTwips = 240;
};
// What the notice dialog shows; `flag` 1 after a 502, 0 at login.
NoticeDialogContent BuildNoticeDialog(const OrchNotice& n, int flag, uint32_t uiLanguage);

// Tests only: no notice, no query time, default interval.
void ResetNoticeStateForTests();

}  // namespace vt
