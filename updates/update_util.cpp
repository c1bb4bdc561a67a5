/*
 * Small helpers for the update code. They deliver a message to a window pointer that may be null,
 * by post for a bare code or by send for a text payload. They also turn a failed reply into its
 * own result text, convert epoch milliseconds to local time and cut a URL back to its directory.
 */
#include "updates/update_util.h"


#include "core/json_reader.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/server_result.h"

namespace vt::updates_detail {

void postCode(platform::MessageTarget* window, uint32_t id, int64_t code)
{
    if (window)
        window->post(platform::Message{id, code, {}});
}

void sendText(platform::MessageTarget* window, uint32_t id, int64_t code, std::string text)
{
    if (window)
        window->send(platform::Message{id, code, std::move(text)});
}

std::string ReplyResultText(std::string_view reply)
{
    // A success reply ("code":0,"message":"OK") explains no failure.
    if (reply.find("message") == std::string_view::npos || JsonGetInt(reply, "code", 0) == 0)
        return {};
    return ServerResult::ErrorTextFromReply(reply);
}

bool LocalTimeOf(int64_t millis, std::tm& local)
{
    // Floor division so that times before 1970 land on the right second.
    int64_t seconds = millis / 1000;
    // For -1500 ms, the division truncates to -1 and the remainder -500 is negative, so the
    // seconds become -2.
    if (millis % 1000 < 0)
        --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &local) != nullptr;
}

std::string CutAtLastSlash(std::string_view url)
{
    const size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

}  // namespace vt::updates_detail
