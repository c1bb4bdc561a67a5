// libFuzzer target for the readers of orchestrator replies that do not go
// through a full JSON parser: any reply, however broken, must be read
// without touching memory outside it, and each reader keeps its promises.
// Input layout: the first byte picks the reader (modulo 6); for the readers
// that take two texts, the second byte gives the length of the first one
// (modulo 64) and the rest is the reply.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connection/connection_profile.h"
#include "connection/filter_list.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "orch/error_text_table.h"
#include "session/server_actions.h"
#include "updates/customer_logo.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Every string value of a secret member that the masked text still shows
// must be "***" (the reader may stop at the end of an unclosed value).
void checkMasked(std::string_view body)
{
    // The members MaskSecrets hides.
    static constexpr std::string_view kKeys[] = {
        "password",          "encryptPassword", "oldPassword",      "newPassword",
        "oldEncryptPassword", "newEncryptPassword", "X-DV-AUTH-HEADER", "token",
        "middleToken",       "otpMiddleToken",  "phoneMiddleToken", "emailMiddleToken",
        "forgetPasswordMiddleToken", "verification", "supportOtpCode", "otpKey",
        "otpRecoverCode"};
    const std::string masked = vt::MaskSecrets(body);
    for (const std::string_view key : kKeys) {
        const std::string quoted = "\"" + std::string(key) + "\"";
        for (size_t at = masked.find(quoted); at != std::string::npos; at = masked.find(quoted, at + 1)) {
            size_t cursor = at + quoted.size();
            while (cursor < masked.size() && isJsonBlank(masked[cursor]))
                ++cursor;
            if (cursor >= masked.size() || masked[cursor] != ':')
                continue;
            ++cursor;
            while (cursor < masked.size() && isJsonBlank(masked[cursor]))
                ++cursor;
            if (cursor >= masked.size() || masked[cursor] != '"')
                continue;
            const std::string_view value = std::string_view(masked).substr(cursor + 1);
            require(value.substr(0, 3) == "***" && (value.size() == 3 || value[3] == '"'));
        }
    }
}

void checkErrorTexts(std::string_view text)
{
    vt::ErrorTextTable table;
    table.entries[7].english = "kept";
    if (!vt::ParseErrorTextResource(text, table)) {
        require(table.entries.size() == 1 && table.entries[7].english == "kept");
        return;
    }
    for (const auto& [code, entry] : table.entries) {
        for (const std::string* piece : {&entry.english, &entry.chinese}) {
            require(piece->find('"') == std::string::npos);
            require(piece->empty() || (!isJsonBlank(piece->front()) && !isJsonBlank(piece->back())));
        }
    }
}

void checkActions(std::string_view reply, bool allActions)
{
    std::string sequence = vt::BuildActionSequence(reply, allActions);
    for (size_t i = 0; i < sequence.size(); ++i)
        require(i % 2 == 1 ? sequence[i] == ',' : sequence[i] >= '1' && sequence[i] <= '5');
    if (!allActions)
        require(sequence.empty() || sequence == "1" || sequence == "4");
    std::string element;
    const size_t codes = (sequence.size() + 1) / 2;
    for (size_t steps = 0; !sequence.empty(); ++steps) {
        require(steps < codes);
        const int32_t code = vt::NextAction(sequence, reply, element);
        require(code >= 1 && code <= 5);
        if (!element.empty())
            require(vt::JsonGetInt(element, "action", vt::kNoAction) == code);
        vt::ActionReason(element, 2052);
        vt::ActionReason(element, 1033);
    }
}

// Route-list entries as the client has them: addresses and host names.
bool isAddressList(std::string_view list)
{
    return list.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz.:-,") == std::string_view::npos;
}

// A list that is well-formed as the key-search reader sees it: a JSON object
// (no zero byte: the JSON parser takes one for the end of its input), each
// list member named once, black-list elements that are addresses.
bool isPlainFilterList(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos || !nlohmann::json::accept(text))
        return false;
    const auto parsed = nlohmann::json::parse(text);
    if (!parsed.is_object())
        return false;
    for (const char* key : {"\"blackIpSet\"", "\"whiteIpSet\"", "\"ipSetMode\""}) {
        const size_t first = text.find(key);
        if (first != std::string_view::npos && text.find(key, first + 1) != std::string_view::npos)
            return false;
    }
    const auto black = parsed.find("blackIpSet");
    if (black == parsed.end())
        return true;
    if (!black->is_array())
        return false;
    for (const auto& element : *black)
        if (!element.is_string() || !isAddressList(element.get<std::string>()) ||
            element.get<std::string>().find(',') != std::string::npos)
            return false;
    return true;
}

void checkFilter(std::string_view routes, std::string_view text)
{
    vt::parseFilterLists(text);
    std::string added;
    const std::string merged = vt::mergeRouteList(text, routes, &added);
    if (!added.empty() && isAddressList(routes))
        require(merged.find(added) != std::string::npos);
    // A plain list stays well-formed, its black list then holds every route
    // entry, and merging again adds nothing.
    if (isAddressList(routes) && isPlainFilterList(text)) {
        require(nlohmann::json::accept(merged));
        const std::string blackList = "," + vt::parseFilterLists(merged).blackList + ",";
        for (size_t start = 0; start <= routes.size();) {
            const size_t end = std::min(routes.find(',', start), routes.size());
            if (end > start)
                require(blackList.find("," + std::string(routes.substr(start, end - start)) + ",") != std::string::npos);
            start = end + 1;
        }
        std::string again;
        require(vt::mergeRouteList(merged, routes, &again) == merged);
        require(again.empty());
    }
    vt::filterVersionKey(routes, static_cast<int32_t>(text.size()) - 1, text);
    vt::filterVersionKey({}, -1, text);
    for (const char* key : {"remoteIps", "orchDomains", "candidateCommServers"})
        vt::JoinStringArray(text, key);
}

void checkLogoReply(std::string_view reply)
{
    // The reader drops every bracket before it cuts the reply into objects.
    std::string flat;
    for (const char c : reply)
        if (c != '[' && c != ']')
            flat += c;
    const size_t closes = static_cast<size_t>(std::count(flat.begin(), flat.end(), '}'));
    const auto offers = vt::ReadLogoOffers(reply);
    require(offers.size() <= closes + 1);
    for (const vt::LogoOffer& offer : offers)
        for (const std::string* field : {&offer.url, &offer.md5, &offer.name})
            require(field->empty() || flat.find(*field) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0:
        checkMasked(rest);
        break;
    case 1:
        checkErrorTexts(rest);
        break;
    case 2:
        checkActions(rest, true);
        break;
    case 3:
        checkActions(rest, false);
        break;
    case 4: {
        const size_t split = std::min<size_t>(data[1] % 64, size - 2);
        checkFilter(rest.substr(1, split), rest.substr(1 + split));
        break;
    }
    case 5:
        checkLogoReply(rest);
        break;
    }
    return 0;
}
