// Traffic filter lists: which destinations use the tunnel. The orchestrator
// publishes a one-line JSON text with "ipSetMode", "whiteIpSet" and
// "blackIpSet"; the client downloads it when its version or digest changed,
// adds the addresses that must never go through the tunnel (the route list:
// orchestrator and communication servers) to the black list, hands the
// result to the datapath service and keeps it in memory for the RAS routes.
//
// The datapath service writes the applied text to "filterConfig.conf" in the
// filter folder (filterConfigFolder()); in the remote-access modes, where
// the tunnel helper installs the routes, the client writes it there itself.
// The client reads it back at connect time. The salted digest and the version key of the current text are kept
// as "FilterVerify" and "FilterVersion".
//
// One process-wide FilterList (filterList()); every member takes its own
// lock, so the controller worker and the RAS route code may share it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/folders.h"

namespace vt {

class DatapathService;

inline constexpr char kFilterFileName[] = "filterConfig.conf";

// "ipSetMode" when the text has none: no list is installed.
inline constexpr int32_t kIpSetModeNone = 99;

// Failure codes handed back to the controller.
inline constexpr uint32_t kFilterDownloadFailed = 24550;  // with the transport or HTTP status
inline constexpr uint32_t kFilterApplyFailed = 24561;     // the datapath service refused the text

// Folder of "filterConfig.conf": $VELTRANE_FILTER_DIR when set and not
// empty, else the user's data folder ($XDG_DATA_HOME/pexlin: the program
// folder is /usr/bin on an installed system), else the program folder when
// no home is known. The client and veltrane-datapathd both use these
// (inline: the daemon links no client library).
inline std::filesystem::path filterConfigFolder()
{
    if (const char* folder = std::getenv("VELTRANE_FILTER_DIR"); folder && *folder)
        return folder;
    if (const auto data = platform::appDataFolder())
        return *data / "pexlin";
    return platform::programFolder();
}

// Where an applied filter text goes.
enum class FilterTarget {
    DatapathService,  // the datapath service applies it and writes the file
    FilterFile,       // the client writes the file (the tunnel helper routes the lists)
};

// Writes `text` as the filter file (private, replaced whole); 0 or a
// datapath-style failure (kDatapathFail).
int32_t WriteFilterFile(const std::string& text);
inline std::filesystem::path filterConfigPath() { return filterConfigFolder() / kFilterFileName; }

// "/<siteTemplateId>/<mobileTrafficVersion>" when the template id is
// non-empty and the version is not -1; otherwise the two path segments in
// front of the download address's file name ("/a/b" of ".../a/b/f.json"),
// "" when the address has fewer than three "/".
std::string filterVersionKey(std::string_view siteTemplateId, int32_t mobileTrafficVersion,
                             std::string_view downloadUrl);

// The lists of one filter text. Lists are the array elements joined with ",".
struct FilterLists {
    int32_t ipSetMode = kIpSetModeNone;
    std::string whiteList;
    std::string blackList;
};

// Reads "ipSetMode" (default 99), "whiteIpSet" and "blackIpSet" of a text.
FilterLists parseFilterLists(std::string_view filterText);

// Adds every route-list entry (split at ",", empty ones skipped) that is not
// in the text's black list and not added before to the "blackIpSet" array,
// quoted. When anything was added, the white list is non-empty and
// "ipSetMode" is not 0, the mode in the text becomes 0. `added` receives the
// new entries as they were inserted ("\"a\",\"b\""), empty when none.
// Linear in the sizes of the text and the route list.
std::string mergeRouteList(std::string_view filterText, std::string_view routeList, std::string* added = nullptr);

class FilterList {
public:
    // Fills the in-memory state from the first line of the filter file. A
    // missing or unreadable file leaves the state unchanged; an empty first
    // line empties the current text and leaves the lists.
    void loadFilterFile();
    void loadFilterFile(const std::filesystem::path& file);

    // True when the stored "FilterVerify" equals the salted digest of the
    // current text and "FilterVersion" equals `versionKey`. An empty current
    // text never matches the digest of a non-empty one.
    bool isCurrent(std::string_view versionKey) const;

    // True when every entry of `routeList` occurs as text in the black list.
    // Logs the outcome with the whole route list.
    bool routeListCovered(std::string_view routeList) const;

    // Downloads the list (GET with "sn:<serial>" and `authHeader`), merges
    // the route list into it, stores its digest and the version key, hands it
    // to the datapath service and makes it the current text. False with
    // `failureCode` kFilterDownloadFailed (and `status` the transport result,
    // or the HTTP status when the transport succeeded) or kFilterApplyFailed
    // (and `status` the service's result); false with both 0 when the
    // download address is empty.
    bool downloadAndApply(const std::string& downloadUrl, const std::string& authHeader,
                          const std::string& routeList, const std::string& versionKey, uint32_t& failureCode,
                          uint32_t& status, FilterTarget target = FilterTarget::DatapathService);
    // The same with a given service object (tests, or a caller that has one).
    bool downloadAndApply(DatapathService& service, const std::string& downloadUrl, const std::string& authHeader,
                          const std::string& routeList, const std::string& versionKey, uint32_t& failureCode,
                          uint32_t& status);

    // The controller empties the current text when the route list is not
    // covered, so that the next step downloads.
    void clearCurrentText();

    // Read access for the RAS filter routes.
    int32_t ipSetMode() const;
    std::string whiteList() const;
    std::string blackList() const;
    FilterLists lists() const;
    std::string currentText() const;

    // Replaces the whole state (tests and the file load).
    void setCurrent(std::string text);

private:
    bool downloadAndApplyWith(const std::function<int32_t(const std::string&)>& apply, const std::string& downloadUrl,
                              const std::string& authHeader, const std::string& routeList,
                              const std::string& versionKey, uint32_t& failureCode, uint32_t& status);

    mutable std::mutex mutex_;
    std::string text_;
    FilterLists lists_;
};

// The process-wide filter state.
FilterList& filterList();

}  // namespace vt
