// CheckForUpgrade: the request to the orchestrator's upgrade service and
// the messages that tell the window what came of it.
#include "updates/upgrade_check.h"

#include <mutex>
#include <vector>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "platform/error_codes.h"
#include "updates/package_check.h"
#include "updates/update_util.h"

namespace vt {

namespace {

using namespace updates_detail;

constexpr uint32_t kStrInvalidAddress = 371;
constexpr uint32_t kStrCheck = 372;
constexpr uint32_t kStrManualCheck = 1282;
constexpr uint32_t kStrCheckOutcome = 374;
constexpr uint32_t kStrCheckFailed = 375;
constexpr uint32_t kStrRequestFailed = 250;
constexpr uint32_t kStrUpToDate = 1257;
constexpr uint32_t kStrNewVersion = 1259;
constexpr uint32_t kStrCannotConnect = 1131;
constexpr uint32_t kStrNameNotResolved = 1299;
constexpr uint32_t kStrTimedOut = 1301;
constexpr uint32_t kStrOperationFailed = 410;

constexpr int64_t kCodeBadAddress = 400;
constexpr int64_t kCodeErrorInfo = 406;

// The fallback target is set by SetMainWindowTarget and read by targetOf from worker threads,
// always under this mutex.
std::mutex g_mainWindowMutex;
platform::MessageTarget* g_mainWindow = nullptr;

platform::MessageTarget* targetOf(const UpgradeRequest& request)
{
    // The request's own window takes precedence. The main-window fallback may be null, and then
    // every message below is dropped.
    if (request.window)
        return request.window;
    std::lock_guard<std::mutex> guard(g_mainWindowMutex);
    return g_mainWindow;
}

// The upgrade service's base: the address up to the character in front of
// the first "api" of its path. The host is not searched, so a host such as
// "api.example.com" keeps its name. npos when the path has no "api".
size_t upgradeBaseLength(std::string_view authUrl)
{
    size_t pathStart = 0;
    if (const size_t scheme = authUrl.find("//"); scheme != std::string_view::npos) {
        pathStart = authUrl.find('/', scheme + 2);
        if (pathStart == std::string_view::npos)
            return std::string_view::npos;
    }
    const size_t api = authUrl.find("api", pathStart);
    if (api == std::string_view::npos || api == 0)
        return std::string_view::npos;
    return api - 1;
}

// Three transport errors have their own text; any other code is logged as its number.
std::string transportText(uint32_t result)
{
    switch (result) {
    case platform::kInternetNameNotResolved:
        return NumberedText(kStrNameNotResolved);
    case platform::kInternetTimeout:
        return NumberedText(kStrTimedOut);
    case platform::kInternetCannotConnect:
        return NumberedText(kStrCannotConnect);
    default:
        return format("%u", result);
    }
}

UpgradeInfo infoFromReply(const UpgradeRequest& request, std::string_view reply)
{
    UpgradeInfo info;
    info.currentVersion = request.clientVersion;
    info.newVersion = JsonGetString(reply, "version");
    info.releaseNote =
        CleanReleaseNote(JsonGetString(reply, uiLanguage() == kLangChinese ? "releaseNote" : "releaseNoteEn"));
    const int32_t period = JsonGetInt(reply, "checkingPeriod", 600);
    // The period defaults to 600 and is floored at 30: 10 or a negative value gives 30, and 600
    // stays 600.
    info.checkingPeriod = period < 30 ? 30u : static_cast<uint32_t>(period);
    info.url = JsonGetString(reply, "url");
    info.checksum = JsonGetString(reply, "checksum");
    info.ignore = JsonGetBool(reply, "ignore", false);
    // An empty minVersion never forces: CompareVersions(a, "") gives either 0 or 1 for any a.
    info.force = CompareVersions(request.clientVersion, JsonGetString(reply, "minVersion")) < 0;
    info.newer = CompareVersions(request.clientVersion, info.newVersion) < 0;
    info.manual = request.manual;
    info.fromMainWindow = request.fromMainWindow;
    return info;
}

}  // namespace

void SetMainWindowTarget(platform::MessageTarget* target)
{
    std::lock_guard<std::mutex> guard(g_mainWindowMutex);
    g_mainWindow = target;
}

// Returns 1 for a bad address, a transport or status failure, or an errorInfo reply. It returns 0
// when no url is offered or no window exists, and otherwise returns the answer the window stored
// in the offer.
uint32_t CheckForUpgrade(const UpgradeRequest& request)
{
    platform::MessageTarget* window = targetOf(request);
    const size_t baseLength = upgradeBaseLength(request.authUrl);
    if (baseLength == std::string_view::npos) {
        ClientLog::writeResource(kStrInvalidAddress, LogLevel::Error);
        postCode(window, kMsgLoginResult, kCodeBadAddress);
        return 1;
    }
    ClientLog::writeResource(request.manual ? kStrManualCheck : kStrCheck, LogLevel::Info);
    const std::string url = request.authUrl.substr(0, baseLength) + "/s/mobile/v1/upgrade";
    const std::string body =
        format("customerId=%s&type=Custom&model=windows&version=%s", request.customerId.c_str(),
               request.clientVersion.c_str());

    std::string reply;
    uint32_t status = 0;
    uint32_t result = 0;
    {
        CHttpClient client;
        result = client.Post(url, body, reply, status, request.customerId, HostFacts::GetSerial(), false, {}, {}, {});
    }

    if (result != 0 || status != 200) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrCheckFailed, transportText(result).c_str());
        ClientLog::writeResourceFormat(LogLevel::Error, kStrRequestFailed, result, status);
        // The code sent to the login result depends on the failure. A transport error sends its
        // code. A bad status sends the reply's own text with the status as code, or the bare
        // status when no text is found.
        if (request.reportErrors) {
            if (result != 0) {
                postCode(window, kMsgLoginResult, result);
            } else if (std::string text = ReplyResultText(reply); !text.empty()) {
                sendText(window, kMsgLoginResult, status, std::move(text));
            } else {
                postCode(window, kMsgLoginResult, status);
            }
        }
        // Whether or not errors are reported, every failure also posts upgrade result 1.
        postCode(window, kMsgUpgradeResult, 1);
        return 1;
    }

    // A 200 reply can still refuse the check through a non-empty "errorInfo".
    if (const std::string errorInfo = JsonGetString(reply, "errorInfo"); !errorInfo.empty()) {
        ClientLog::write("Upgrade check refused: " + errorInfo, LogLevel::Error);
        std::string text = ReplyResultText(reply);
        if (text.empty())
            text = NumberedTextFormat(kStrOperationFailed, static_cast<int>(kCodeErrorInfo));
        sendText(window, kMsgLoginResult, kCodeErrorInfo, std::move(text));
        postCode(window, kMsgUpgradeResult, 1);
        return 1;
    }

    UpgradeOffer offer{infoFromReply(request, reply)};
    UpgradeInfo& info = offer.info;
    // No download address means no offer, so only the upgrade result 0 is posted.
    if (info.url.empty()) {
        postCode(window, kMsgUpgradeResult, 0);
        return 0;
    }
    // An offer that came, or would be fetched, in the clear can be chosen by
    // anyone on the path: it is told to the window but never installed.
    info.refusal = UpgradeTransportRefusal(url, info);
    if (info.newer && !info.refusal.empty())
        ClientLog::write("Upgrade offer refused: " + info.refusal, LogLevel::Error);
    ClientLog::writeResourceFormat(LogLevel::Info, kStrCheckOutcome, info.force ? 1 : 0, info.newer ? 1 : 0,
                                   info.checkingPeriod, info.ignore ? 1 : 0, LoggableUrl(info.url).c_str());
    if (info.newer)
        ClientLog::writeResourceFormat(LogLevel::Info, kStrNewVersion, info.newVersion.c_str());
    else
        ClientLog::writeResource(kStrUpToDate, LogLevel::Info);
    if (!window)
        return 0;
    // The shared answer is copied before the offer is moved into the message, so it can still be
    // read after send returns.
    const std::shared_ptr<uint32_t> answer = offer.answer;
    window->send(platform::Message{kMsgUpgradeResult, 0, std::move(offer)});
    return *answer;
}

// Part counts are compared first: "1.2.3" is greater than "1.10" whatever the values. Parts then
// compare by their leading digits, so "1.10" > "1.9", while "1.02" equals "1.2" and "1.2a" equals
// "1.2b".
int CompareVersions(std::string_view a, std::string_view b)
{
    if (a == b)
        return 0;
    auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        size_t start = 0;
        for (;;) {
            const size_t dot = text.find('.', start);
            parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
            if (dot == std::string_view::npos)
                return parts;
            start = dot + 1;
        }
    };
    // A part's value: its leading decimal digits (none: 0), compared without
    // overflow by length once leading zeros are gone.
    auto number = [](std::string_view part) {
        size_t end = 0;
        while (end < part.size() && part[end] >= '0' && part[end] <= '9')
            ++end;
        std::string_view digits = part.substr(0, end);
        while (!digits.empty() && digits.front() == '0')
            digits.remove_prefix(1);
        return digits;
    };
    const auto left = split(a);
    const auto right = split(b);
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    for (size_t i = 0; i < left.size(); ++i) {
        const std::string_view x = number(left[i]);
        const std::string_view y = number(right[i]);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::string CleanReleaseNote(std::string_view note)
{
    std::string out;
    out.reserve(note.size());
    for (size_t i = 0; i < note.size(); ++i) {
        // A backslash followed by 'n' becomes CRLF, and any other backslash is dropped along with
        // nothing else: "a\tb" becomes "atb", and a trailing backslash vanishes.
        if (note[i] != '\\') {
            out += note[i];
        } else if (i > 0 && i + 1 < note.size() && note[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        }
    }
    return out;
}

}  // namespace vt
