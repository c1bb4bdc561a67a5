/*
 * Holds the process's filter text and the lists parsed from it, and produces new ones.
 * downloadAndApplyWith fetches the published text, merges the route list into its black list with
 * mergeRouteList, records digest and version in settings, and passes the merged text to an apply
 * callback; only on success does it become the current text. The two public downloadAndApply
 * overloads differ only in that callback: one writes the file or calls a DatapathService, the
 * other always uses the given service. The parsing helpers search the raw text for keys instead of
 * building a JSON tree. text_ and lists_ share mutex_, and readers get copies taken under it.
 */
#include "connection/filter_list.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "connection/datapath_service.h"
#include "core/client_log.h"
#include "core/crypto.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"

namespace vt {

namespace {

// Settings names for the salted digest and the version key; downloadAndApplyWith writes both in
// one batch and isCurrent compares both.
constexpr char kSettingVerify[] = "FilterVerify";
constexpr char kSettingVersion[] = "FilterVersion";

// Numbered log texts.
constexpr size_t kFilterLoggedBytes = 4096;  // of the merged list, in the file only
constexpr uint32_t kStrFilterInForce = 7301;   // mode, white list, black list
constexpr uint32_t kStrFilterNone = 7302;      // the word for an empty list
constexpr uint32_t kStrFilterDownload = 7303;  // transport code, HTTP status, body
constexpr uint32_t kStrFilterApplyFailed = 7304;
constexpr uint32_t kStrFilterLoaded = 7305;    // file, mode

// Splits at "," and skips empty pieces.
template <typename Fn>
void forEachEntry(std::string_view list, Fn&& fn)
{
    // The loop runs while start <= size so the last piece is seen; an empty list or ",," calls fn
    // zero times. Pieces are not trimmed: "a, b" gives "a" and " b".
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start)
            fn(list.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The elements of a JSON array's text ("\"a\", \"b\"") without their quotes.
std::vector<std::string_view> arrayElements(std::string_view arrayText)
{
    std::vector<std::string_view> elements;
    forEachEntry(arrayText, [&](std::string_view piece) {
        piece = trim(piece);
        // Quotes are stripped only when both ends have one. "\"\"" becomes empty and is skipped; a
        // piece with a single quote is kept with it.
        if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"')
            piece = piece.substr(1, piece.size() - 2);
        if (!piece.empty())
            elements.push_back(piece);
    });
    return elements;
}

std::string joinElements(std::string_view arrayText)
{
    std::string joined;
    for (const auto element : arrayElements(arrayText)) {
        if (!joined.empty())
            joined += ',';
        joined += element;
    }
    return joined;
}

// Where the "blackIpSet" array of a text lies: the positions of its "[" and
// "]", the same array JsonGetArrayText reads.
bool findBlackArray(std::string_view text, size_t& open, size_t& close)
{
    // The first occurrence of the quoted key is used, and the array ends at the first "]" after
    // its "[".
    const size_t key = text.find("\"blackIpSet\"");
    if (key == std::string_view::npos)
        return false;
    open = text.find('[', key);
    if (open == std::string_view::npos)
        return false;
    close = text.find(']', open);
    return close != std::string_view::npos;
}

// Rewrites the number after "ipSetMode": to 0. False when there is none.
bool zeroIpSetMode(std::string& text)
{
    const size_t key = text.find("\"ipSetMode\"");
    if (key == std::string::npos)
        return false;
    size_t at = text.find(':', key);
    if (at == std::string::npos)
        return false;
    ++at;
    // Only spaces and tabs are skipped after the colon; one optional sign and the digits after it
    // are replaced, so "ipSetMode": -1 becomes "ipSetMode": 0.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    size_t end = at;
    if (end < text.size() && (text[end] == '-' || text[end] == '+'))
        ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == at)
        return false;
    text.replace(at, end - at, "0");
    return true;
}

// A list as the summary shows it: its first 20 characters and "...", or the
// word for "none".
std::string summaryOf(const std::string& list)
{
    if (list.empty())
        return numberedText(kStrFilterNone).value_or("none");
    // Example: a 30-byte list is cut at 20; if byte 20 is a UTF-8 continuation byte, the cut moves
    // back to the start of that character. The cut > 0 guard stops at the front.
    size_t cut = std::min<size_t>(list.size(), 20);
    while (cut < list.size() && cut > 0 && (static_cast<unsigned char>(list[cut]) & 0xC0) == 0x80)
        --cut;  // never split a UTF-8 sequence
    return list.substr(0, cut) + "...";
}

}  // namespace

std::string filterVersionKey(std::string_view siteTemplateId, int32_t mobileTrafficVersion,
                             std::string_view downloadUrl)
{
    // Example: template "t1" and version 5 give "/t1/5".
    if (!siteTemplateId.empty() && mobileTrafficVersion != -1)
        return format("/%.*s/%d", static_cast<int>(siteTemplateId.size()), siteTemplateId.data(),
                      mobileTrafficVersion);
    const size_t last = downloadUrl.rfind('/');
    if (last == std::string_view::npos || last == 0)
        return {};
    const size_t second = downloadUrl.rfind('/', last - 1);
    if (second == std::string_view::npos || second == 0)
        return {};
    const size_t third = downloadUrl.rfind('/', second - 1);
    if (third == std::string_view::npos)
        return {};
    return std::string(downloadUrl.substr(third, last - third));
}

FilterLists parseFilterLists(std::string_view filterText)
{
    FilterLists lists;
    // Missing keys give mode 99 and empty lists.
    lists.ipSetMode = JsonGetInt(filterText, "ipSetMode", kIpSetModeNone);
    lists.whiteList = joinElements(JsonGetArrayText(filterText, "whiteIpSet"));
    lists.blackList = joinElements(JsonGetArrayText(filterText, "blackIpSet"));
    return lists;
}

std::string mergeRouteList(std::string_view filterText, std::string_view routeList, std::string* added)
{
    // Works on a copy. arrayText and the views in known point into this copy, so they are only
    // used before text is modified.
    std::string text(filterText);
    size_t open = 0;
    size_t close = 0;
    const bool hasArray = findBlackArray(text, open, close);
    const std::string_view arrayText =
        hasArray ? std::string_view(text).substr(open + 1, close - open - 1) : std::string_view{};

    // Whole elements are compared: "10.0.0.1" is not covered by "10.0.0.10".
    std::unordered_set<std::string_view> known;
    const auto elements = arrayElements(arrayText);
    known.reserve(elements.size() + 16);
    known.insert(elements.begin(), elements.end());

    std::string newEntries;
    forEachEntry(routeList, [&](std::string_view entry) {
        if (!known.insert(entry).second)
            return;
        if (!newEntries.empty())
            newEntries += ',';
        newEntries += '"';
        newEntries += entry;
        newEntries += '"';
    });
    if (added)
        *added = newEntries;
    if (newEntries.empty())
        return text;

    if (hasArray) {
        // A comma is needed only when the array already had an element: [] becomes ["x"].
        const bool hasElements = !trim(arrayText).empty();
        text.insert(close, hasElements ? "," + newEntries : newEntries);
    } else {
        // No black list at all: one is added as the last member.
        const size_t end = text.rfind('}');
        // Without any "}" nothing can be inserted, so the text comes back unchanged and added is
        // cleared to match.
        if (end == std::string::npos) {
            if (added)
                added->clear();
            return text;
        }
        // An object with no members gets the array without a leading comma: {} becomes
        // {"blackIpSet":[...]}.
        const bool empty = trim(std::string_view(text).substr(0, end)) == "{";
        text.insert(end, std::string(empty ? "" : ",") + "\"blackIpSet\":[" + newEntries + "]");
    }
    const FilterLists lists = parseFilterLists(text);
    // The mode and white list are re-read from the merged text; the mode is zeroed only when the
    // white list is non-empty and the mode is not already 0.
    if (!lists.whiteList.empty() && lists.ipSetMode != 0)
        zeroIpSetMode(text);
    return text;
}

void FilterList::loadFilterFile() { loadFilterFile(filterConfigPath()); }

void FilterList::loadFilterFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    std::string line;
    std::getline(in, line);
    if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The lock is taken only after the file has been read, so no I/O happens under it.
    std::lock_guard lock(mutex_);
    text_ = line;
    if (!text_.empty()) {
        lists_ = parseFilterLists(text_);
        ClientLog::writeResourceFormatDebug(kStrFilterLoaded, file.string().c_str(), lists_.ipSetMode);
    }
}

bool FilterList::isCurrent(std::string_view versionKey) const
{
    // Works on a copy of the text, so the lock is not held while settings are read.
    const std::string text = currentText();
    if (text.empty())
        return false;
    // The version key is compared only when the digest matched.
    return settings().readProtectedString(kSettingVerify) == SaltedMd5(text) &&
           settings().readProtectedString(kSettingVersion) == versionKey;
}

bool FilterList::routeListCovered(std::string_view routeList) const
{
    const std::string black = blackList();
    std::unordered_set<std::string_view> known;
    forEachEntry(black, [&](std::string_view entry) { known.insert(entry); });
    bool covered = true;
    forEachEntry(routeList, [&](std::string_view entry) {
        if (covered && known.count(entry) == 0)
            covered = false;
    });
    const std::string shown(routeList);
    ClientLog::write(format(covered ? "Communication server/Orch IP %s are in the filter list"
                                    : "Communication server/Orch IP %s are not in the filter list",
                            shown.c_str()),
                     LogLevel::Info);
    return covered;
}

int32_t WriteFilterFile(const std::string& text)
{
    const std::filesystem::path file = filterConfigPath();
    std::string error;
    // When the folder cannot be prepared, the call returns before any file is opened.
    if (!platform::preparePrivateFolder(file.parent_path(), error)) {
        ClientLog::write("The filter list's folder cannot be used: " + error, LogLevel::Error);
        return kDatapathFail;
    }
    // The text goes to a ".new" file and is renamed over the target only after writing and closing
    // succeed. Any failure removes the partial file.
    const std::filesystem::path partial = file.string() + ".new";
    std::FILE* out = platform::openPrivateFile(partial, "wb");
    // A line feed follows the text; loadFilterFile reads back only the first line.
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fputc('\n', out) != EOF;
    if (out)
        written = std::fclose(out) == 0 && written;
    std::error_code renamed;
    if (written)
        std::filesystem::rename(partial, file, renamed);
    if (!written || renamed) {
        ClientLog::write(format("The filter list cannot be written to %s", file.string().c_str()), LogLevel::Error);
        std::filesystem::remove(partial, renamed);
        return kDatapathFail;
    }
    return 0;
}

bool FilterList::downloadAndApply(const std::string& downloadUrl, const std::string& authHeader,
                                  const std::string& routeList, const std::string& versionKey,
                                  uint32_t& failureCode, uint32_t& status, FilterTarget target)
{
    // The service object is built on every call, even when target is FilterFile.
    DatapathService service;
    return downloadAndApplyWith(
        [&](const std::string& text) {
            return target == FilterTarget::FilterFile ? WriteFilterFile(text) : service.ApplyFilterConfig(text);
        },
        downloadUrl, authHeader, routeList, versionKey, failureCode, status);
}

bool FilterList::downloadAndApply(DatapathService& service, const std::string& downloadUrl,
                                  const std::string& authHeader, const std::string& routeList,
                                  const std::string& versionKey, uint32_t& failureCode, uint32_t& status)
{
    return downloadAndApplyWith([&](const std::string& text) { return service.ApplyFilterConfig(text); }, downloadUrl,
                                authHeader, routeList, versionKey, failureCode, status);
}

bool FilterList::downloadAndApplyWith(const std::function<int32_t(const std::string&)>& apply,
                                      const std::string& downloadUrl, const std::string& authHeader,
                                      const std::string& routeList, const std::string& versionKey,
                                      uint32_t& failureCode, uint32_t& status)
{
    failureCode = 0;
    status = 0;
    // An empty address returns false with both codes left 0, which callers can tell from a real
    // failure.
    if (downloadUrl.empty())
        return false;

    std::string body;
    uint32_t httpStatus = 0;
    uint32_t transport = 0;
    {
        // Scoped so the HTTP client is destroyed before merging and applying.
        CHttpClient http;
        transport = http.Get(downloadUrl, body, httpStatus, "sn:" + HostFacts::GetSerial(), authHeader);
    }
    if (transport != 0 || httpStatus != 200) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrFilterDownload, transport, httpStatus, body.c_str());
        failureCode = kFilterDownloadFailed;
        // Example: transport 0 with HTTP 404 gives status 404; a transport failure gives its own
        // code whatever httpStatus holds.
        status = transport != 0 ? transport : httpStatus;
        return false;
    }

    std::string added;
    const std::string merged = mergeRouteList(body, routeList, &added);
    // The whole list can be long and says much about the customer's
    // network: the window's log gets its size, the file alone its start.
    ClientLog::write(format("Add communication IP %s into filter (%zu bytes)", added.c_str(), merged.size()),
                     LogLevel::Info);
    size_t shown = std::min<size_t>(merged.size(), kFilterLoggedBytes);
    // Same UTF-8 boundary rule as summaryOf, so the logged prefix never ends inside a character.
    while (shown < merged.size() && shown > 0 && (static_cast<unsigned char>(merged[shown]) & 0xC0) == 0x80)
        --shown;  // never split a UTF-8 sequence
    ClientLog::writeFormatDebug("Filter list (%zu of %zu bytes): %.*s", shown, merged.size(), static_cast<int>(shown),
                                merged.c_str());

    // lists_ and the stored settings take the new text before apply runs, so a refused apply
    // leaves them on the merged text while text_ keeps the previous one.
    const FilterLists lists = parseFilterLists(merged);
    {
        std::lock_guard lock(mutex_);
        lists_ = lists;
    }
    // The check value and the version describe the same list: both or neither.
    SettingsBatch(settings())
        .addProtectedString(kSettingVerify, SaltedMd5(merged))
        .addProtectedString(kSettingVersion, versionKey)
        .write();
    ClientLog::writeResourceFormat(LogLevel::Info, kStrFilterInForce, lists.ipSetMode,
                                   summaryOf(lists.whiteList).c_str(), summaryOf(lists.blackList).c_str());

    // A nonzero result is logged and reported through status as its unsigned bit pattern.
    if (const int32_t code = apply(merged); code != 0) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrFilterApplyFailed, static_cast<uint32_t>(code));
        failureCode = kFilterApplyFailed;
        status = static_cast<uint32_t>(code);
        return false;
    }
    std::lock_guard lock(mutex_);
    // text_ changes only after a successful apply.
    text_ = merged;
    return true;
}

void FilterList::clearCurrentText()
{
    std::lock_guard lock(mutex_);
    text_.clear();
}

int32_t FilterList::ipSetMode() const
{
    std::lock_guard lock(mutex_);
    return lists_.ipSetMode;
}

std::string FilterList::whiteList() const
{
    std::lock_guard lock(mutex_);
    return lists_.whiteList;
}

std::string FilterList::blackList() const
{
    std::lock_guard lock(mutex_);
    return lists_.blackList;
}

FilterLists FilterList::lists() const
{
    std::lock_guard lock(mutex_);
    return lists_;
}

std::string FilterList::currentText() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

void FilterList::setCurrent(std::string text)
{
    std::lock_guard lock(mutex_);
    // An empty text resets the lists to their defaults, mode 99; the text is parsed before it is
    // moved into text_.
    lists_ = text.empty() ? FilterLists{} : parseFilterLists(text);
    text_ = std::move(text);
}

FilterList& filterList()
{
    // Created on first use; it stays empty until loadFilterFile, setCurrent or a download fills
    // it.
    static FilterList instance;
    return instance;
}

}  // namespace vt
