/*
 * Turns the "actionDataList" of a reply into a comma-separated string of single-digit codes and
 * hands them out one by one. NextAction() reads the list from the reply again on each call and
 * returns the first element with the popped code, so callers pass the same reply with every call.
 * RefusalStatus() maps a refusal reason to its status number.
 */
#include "session/server_actions.h"

#include <vector>

#include "core/json_reader.h"
#include "core/string_table.h"

namespace vt {

namespace {

// The list's text cut at every "}" (each piece keeps its "}"); a last piece
// without one is not an element.
std::vector<std::string_view> elementsOf(std::string_view list)
{
    std::vector<std::string_view> elements;
    size_t start = 0;
    // Each piece runs from just after the previous "}" up to and including the next one.
    for (size_t close = list.find('}'); close != std::string_view::npos; close = list.find('}', start)) {
        elements.push_back(list.substr(start, close + 1 - start));
        start = close + 1;
    }
    return elements;
}

}  // namespace

std::string BuildActionSequence(std::string_view reply, bool allActions)
{
    const std::string list = JsonGetArrayText(reply, "actionDataList");
    std::vector<int32_t> codes;
    bool reconnect = false;
    bool haveSwitch = false;
    bool haveSwitchEnd = false;
    int64_t switchTime = 0;
    int64_t switchEndTime = 0;
    for (std::string_view element : elementsOf(list)) {
        const int32_t code = JsonGetInt(element, "action", kNoAction);
        // Returns at once: elements after it are not read, even after an earlier 4.
        if (code == kActionEndSession)
            return "1";
        if (code == kActionReconnect) {
            // Drops any 2 already kept and forgets any 3 or 5 seen so far; only a later 1 can
            // still change the result.
            codes.assign(1, kActionReconnect);
            reconnect = true;
            haveSwitch = haveSwitchEnd = false;
            continue;
        }
        if (!allActions || reconnect)
            continue;
        if (code == kActionRoutes) {
            codes.push_back(kActionRoutes);
        } else if (code == kActionModeSwitch) {
            haveSwitch = true;
            // A later 3 overwrites the timestamp, so the last one counts; a missing timestamp
            // reads as 0.
            switchTime = JsonGetInt64(element, "timestamp", 0);
        } else if (code == kActionModeSwitchEnd) {
            haveSwitchEnd = true;
            switchEndTime = JsonGetInt64(element, "timestamp", 0);
        }
    }
    // Example: a 3 at 200 and a 5 at 100 give "5,3"; equal timestamps give "3,5".
    const bool endFirst = haveSwitch && haveSwitchEnd && switchEndTime < switchTime;
    if (endFirst)
        codes.push_back(kActionModeSwitchEnd);
    if (haveSwitch)
        codes.push_back(kActionModeSwitch);
    if (haveSwitchEnd && !endFirst)
        codes.push_back(kActionModeSwitchEnd);

    std::string sequence;
    for (int32_t code : codes) {
        if (!sequence.empty())
            sequence.push_back(',');
        sequence.push_back(static_cast<char>('0' + code));
    }
    return sequence;
}

int32_t NextAction(std::string& sequence, std::string_view reply, std::string& element)
{
    element.clear();
    if (sequence.empty())
        return kNoAction;
    const char first = sequence.front();
    sequence.erase(0, 1);
    if (!sequence.empty() && sequence.front() == ',')
        sequence.erase(0, 1);
    // A character that is not a digit is still consumed.
    if (first < '0' || first > '9')
        return kNoAction;
    const int32_t code = first - '0';
    const std::string list = JsonGetArrayText(reply, "actionDataList");
    for (std::string_view candidate : elementsOf(list)) {
        // When no element carries the code, element stays empty and the code is still returned.
        if (JsonGetInt(candidate, "action", kNoAction) == code) {
            element = std::string(candidate);
            break;
        }
    }
    return code;
}

std::string ActionReason(std::string_view element, uint32_t language)
{
    return JsonGetString(element, language == kLangChinese ? "reason_zh" : "reason_en");
}

}  // namespace vt

namespace vt {

uint32_t RefusalStatus(int32_t invalidReasonCode)
{
    switch (invalidReasonCode) {
    case 1:
        return 24564;
    case 3:
        return 24532;
    case 5:
        return 24533;
    default:
        return 24552;
    }
}

}  // namespace vt
