// QueryNotice and the background queries: the orchestrator's maintenance
// notice, kept process-wide for the windows, and the announcement test.
#include "updates/notices.h"

#include <mutex>
#include <optional>

#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "updates/update_util.h"

namespace vt {

namespace {

// The numbers below are string-table entries, looked up by ClientLog's resource writers and not by
// value here.
constexpr uint32_t kStrReply = 275;
constexpr uint32_t kStrRequestFailed = 284;
constexpr uint32_t kStrThreadFailed = 1587;
constexpr uint32_t kStrNoticeFailed = 1605;
constexpr const char* kIntervalSetting = "QueryNoteInterval";
constexpr const char* kNoteIdSetting = "UpgradeNoteId";
constexpr int32_t kDefaultInterval = 60;

// One process-wide record shared by the query workers and the windows; every field is read and
// written only under `mutex`, and `lastQueryMs` stays empty until RecordNoticeQueryTime first
// runs, which NoticeQueryDue treats as due.
struct NoticeState {
    std::mutex mutex;
    OrchNotice notice;
    uint32_t intervalMinutes = kDefaultInterval;
    std::optional<int64_t> lastQueryMs;  // wall clock
};

NoticeState& state()
{
    // A function-local static, built on the first call from any thread, so every function here
    // shares the same record and mutex.
    static NoticeState s;
    return s;
}

int64_t wallMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wallNow().time_since_epoch())
        .count();
}

// Non-positive values fall back to the default: 0 or -5 give 60 minutes, while 15 stays 15.
uint32_t positiveMinutes(int32_t value)
{
    return value > 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(kDefaultInterval);
}

// The title and message come from the UI language's fields (the "_zh" pair for Chinese, else
// "_en"). Absent fields default to type and template "upgrade", state "run" and times 0.
OrchNotice noticeFromReply(std::string_view reply, const std::string& customerId, const std::string& serial)
{
    const bool chinese = uiLanguage() == kLangChinese;
    OrchNotice n;
    n.customerId = customerId;
    n.serial = serial;
    n.id = JsonGetString(reply, "id");
    n.type = JsonGetString(reply, "type", "upgrade");
    n.templ = JsonGetString(reply, "template", "upgrade");
    n.title = JsonGetString(reply, chinese ? "title_zh" : "title_en");
    n.message = JsonGetString(reply, chinese ? "message_zh" : "message_en");
    n.startTime = JsonGetInt64(reply, "startTime", 0);
    n.endTime = JsonGetInt64(reply, "endTime", 0);
    n.currentTime = JsonGetInt64(reply, "currentTime", 0);
    n.state = JsonGetString(reply, "state", "run");
    return n;
}

}  // namespace

NoticeQuery QueryNotice(const std::string& customerId, const std::string& serial)
{
    NoticeState& s = state();
    // The settings store is read before taking the lock, so the lock is held only while the record
    // is swapped.
    const int32_t savedInterval = settings().readInt(kIntervalSetting, kDefaultInterval);
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Before each query, the id, title, message and times are cleared, while type, template
        // and state carry over. A failed reply, or one without an id, therefore leaves a record
        // with an empty id, which IsNoticeAnnounced rejects.
        OrchNotice cleared;
        cleared.customerId = customerId;
        cleared.serial = serial;
        cleared.type = s.notice.type;
        cleared.templ = s.notice.templ;
        cleared.state = s.notice.state;
        s.notice = std::move(cleared);
        // Until a reply supplies "noticeTime", the interval is the one last saved to the settings
        // store.
        s.intervalMinutes = positiveMinutes(savedInterval);
    }

    const std::string url =
        updates_detail::CutAtLastSlash(OrchestratorEndpoint::StoredAuthUrl()) + "/upgradeNotice";
    const std::string body =
        format("{\"customerId\":%s,\"model\":\"windows\",\"sn\":\"%s\"}", customerId.c_str(), serial.c_str());
    ClientLog::write("Query note", LogLevel::Info);
    std::string reply;
    uint32_t status = 0;
    uint32_t result = 0;
    {
        CHttpClient client;
        result = client.Post(url, body, reply, status, customerId, serial, true, {}, {}, {});
    }

    NoticeQuery query;
    // A transport error or a non-200 status returns with both queried and found false, and the
    // record stays cleared.
    if (result != 0 || status != 200) {
        ClientLog::writeResource(kStrNoticeFailed, LogLevel::Error);
        ClientLog::writeResourceFormat(LogLevel::Error, kStrRequestFailed, result, reply.c_str(), status);
        return query;
    }
    ClientLog::writeResourceFormat(LogLevel::Info, kStrReply, reply.c_str());
    query.queried = true;
    // A 200 reply without an id counts as queried but not found, so LastNotice keeps returning the
    // cleared record.
    if (JsonGetString(reply, "id").empty())
        return query;

    OrchNotice n = noticeFromReply(reply, customerId, serial);
    // The raw value is saved, even when it is zero or negative, because positiveMinutes is applied
    // again whenever it is read back at the top of the next query.
    const int32_t interval = JsonGetInt(reply, "noticeTime", kDefaultInterval);
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.notice = std::move(n);
        s.intervalMinutes = positiveMinutes(interval);
    }
    settings().writeInt(kIntervalSetting, interval);  // a failure is logged by the store
    query.found = true;
    return query;
}

OrchNotice LastNotice()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().notice;
}

// All five tests must pass. An id already saved by RememberNoticeShown fails, as does an endTime
// before currentTime, a type other than "upgrade" or the state "run". The saved id is read from
// the store on every call.
bool IsNoticeAnnounced(const OrchNotice& n)
{
    return !n.id.empty() && n.id != settings().readProtectedString(kNoteIdSetting) && n.type == "upgrade" &&
           n.endTime >= n.currentTime && n.state != "run";
}

// Once this succeeds, IsNoticeAnnounced returns false for the same id until another id arrives.
bool RememberNoticeShown(const OrchNotice& n, uint32_t* error)
{
    return settings().writeProtectedString(kNoteIdSetting, n.id, error);
}

void RecordNoticeQueryTime()
{
    // The clock is read before taking the lock to keep the locked section short.
    const int64_t now = wallMillis();
    std::lock_guard<std::mutex> guard(state().mutex);
    state().lastQueryMs = now;
}

uint32_t NoticeQueryInterval()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().intervalMinutes;
}

bool NoticeQueryDue()
{
    const int64_t now = wallMillis();
    std::lock_guard<std::mutex> guard(state().mutex);
    // The interval is converted to milliseconds: 60 minutes is 3,600,000 ms, and the query becomes
    // due only once strictly more than that has passed.
    return !state().lastQueryMs || now - *state().lastQueryMs > int64_t{state().intervalMinutes} * 60000;
}

std::unique_ptr<platform::Thread> StartNoticeQuery(const std::string& customerId, const std::string& serial,
                                                   platform::MessageTarget* window, uint32_t message, int64_t code)
{
    uint32_t error = 0;
    auto thread = platform::threads().start(
        "notice query",
        [customerId, serial, window, message, code]() -> uint32_t {
            const NoticeQuery query = QueryNotice(customerId, serial);
            const OrchNotice n = LastNotice();
            // Requiring `found` keeps the state and type carried over in a cleared record from
            // producing a running result after a failed or empty reply.
            const bool running = query.found && n.state == "run" && n.type == "upgrade";
            updates_detail::postCode(window, message, running ? code : kNoticeNone);
            return 0;
        },
        error);
    if (!thread)
        ClientLog::writeResourceFormat(LogLevel::Error, kStrThreadFailed, "AfxBeginThread", error);
    return thread;
}

std::unique_ptr<platform::Thread> StartPeriodicNoticeQuery(const std::string& customerId,
                                                           const std::string& serial,
                                                           platform::MessageTarget* window)
{
    uint32_t error = 0;
    auto thread = platform::threads().start(
        "periodic notice query",
        [customerId, serial, window]() -> uint32_t {
            QueryNotice(customerId, serial);
            // The time is recorded whether or not the query succeeded, so a failed query also
            // waits a full interval before NoticeQueryDue allows the next one.
            RecordNoticeQueryTime();
            if (IsNoticeAnnounced(LastNotice()))
                updates_detail::postCode(window, kMsgConnectionStatus, kNoticeMainWindow);
            return 0;
        },
        error);
    if (!thread)
        ClientLog::writeResourceFormat(LogLevel::Error, kStrThreadFailed, "AfxBeginThread", error);
    return thread;
}

// This brings back exactly what the first call to state() constructs.
void ResetNoticeStateForTests()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().notice = OrchNotice{};
    state().intervalMinutes = kDefaultInterval;
    state().lastQueryMs.reset();
}

}  // namespace vt
