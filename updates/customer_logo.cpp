// UpdateCustomerLogo: asks the orchestrator where the customer's logos are,
// downloads those whose local copy has another MD5, deletes those the
// customer no longer has, and gives a failed download one more try.
#include "updates/customer_logo.h"

#include <cmath>
#include <vector>

#include "core/client_log.h"
#include "core/crypto.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "platform/error_codes.h"
#include "updates/update_util.h"

namespace vt {

namespace {

// String-table IDs for the messages written with writeResource and writeResourceFormat.
constexpr uint32_t kStrReply = 275;
constexpr uint32_t kStrRequestFailed = 284;
constexpr uint32_t kStrUpdateLogo = 1484;
constexpr uint32_t kStrLogoVerified = 1488;
constexpr uint32_t kStrRetryFailed = 1489;
constexpr uint32_t kStrNothingToDo = 1557;
constexpr uint32_t kStrRetryMismatch = 1558;
constexpr uint32_t kStrFolderFailed = 1568;
constexpr uint32_t kStrNotOffered = 1574;

// One entry per index of LogoScaleIndex. Each gives the file names and pixel heights of the
// picture and text logos requested at that scale.
constexpr LogoFiles kLogoFiles[] = {
    {"pelko-round.png", 50, "logo.png", 40},       {"pelko-round15.png", 75, "logo15.png", 60},
    {"pelko-round2x.png", 100, "logo2x.png", 80},  {"pelko-round25.png", 125, "logo25.png", 100},
    {"pelko-round3x.png", 150, "logo3x.png", 120},
};

// A name that stays inside the folder it is joined to: no separator, not
// "." or "..", no NUL.
bool plainName(std::string_view name)
{
    // The explicit length 3 keeps the NUL in the set; a plain literal would stop before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                               std::string_view::npos;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void deleteIfExists(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return;
    // remove returns false without an error when the file is already gone, so only a reported
    // error is logged.
    if (!std::filesystem::remove(path, error) && error)
        ClientLog::write(format("Failed to delete %s error code %u", path.c_str(),
                                platform::systemErrorFromErrno(error.value())),
                         LogLevel::Error);
}

std::string md5Of(const std::filesystem::path& path)
{
    std::string digest;
    // FileMd5's return value is not checked; callers only compare the digest with the expected
    // MD5.
    FileMd5(path, digest);
    return digest;
}

struct LogoItem {
    std::string url, md5, name;
    std::filesystem::path path;
};

// Downloads the item; false (with the result and status) when it did not arrive.
bool download(CHttpClient& client, const LogoItem& item, uint32_t& result, uint32_t& status)
{
    // Zeroed first so that a status Download leaves unset reads as 0, which fails the check.
    status = 0;
    result = client.Download(item.url, item.path, status);
    return result == 0 && status == 200;
}

}  // namespace

int LogoScaleIndex(double scale)
{
    // NaN fails every comparison, so it is caught here; otherwise it would fall through to 4.
    // Example: 1.5 gives 1 and 2.0 gives 2.
    if (std::isnan(scale) || scale < 1.4)
        return 0;
    if (scale < 1.9)
        return 1;
    if (scale < 2.4)
        return 2;
    if (scale < 2.9)
        return 3;
    return 4;
}

const LogoFiles& LogoFilesFor(int scaleIndex)
{
    // An index outside 0-4 falls back to the first entry.
    return kLogoFiles[scaleIndex < 0 || scaleIndex > 4 ? 0 : scaleIndex];
}

std::vector<LogoOffer> ReadLogoOffers(std::string_view reply)
{
    std::string flat;
    for (const char c : reply)
        if (c != '[' && c != ']')
            flat += c;
    std::vector<LogoOffer> offers;
    // Each piece runs from the end of the previous one through the next '}'. Example: [{a},{b}]
    // gives "{a}" and ",{b}". Text after the last '}' becomes one more offer, and an empty reply
    // gives none.
    for (size_t start = 0; start < flat.size();) {
        const size_t close = flat.find('}', start);
        const std::string_view object = std::string_view(flat).substr(start, close == std::string::npos
                                                                                 ? std::string::npos
                                                                                 : close + 1 - start);
        start = close == std::string::npos ? flat.size() : close + 1;
        // An object without "success" counts as offered.
        offers.push_back({JsonGetString(object, "url"), JsonGetString(object, "md5"),
                          JsonGetString(object, "clientName"), JsonGetBool(object, "success", true)});
    }
    return offers;
}

std::filesystem::path CustomerLogoFolder(const std::string& customerId)
{
    // Rejects IDs that could leave the data folder when joined to it.
    if (!plainName(customerId))
        return {};
    return ClientLog::dataFolder() / customerId;
}

void UpdateCustomerLogo(const std::string& orchAddress, const std::string& customerId, double logoScale)
{
    ClientLog::writeResource(kStrUpdateLogo, LogLevel::Info);
    // The endpoint is the orchestrator address as cut by CutAtLastSlash, followed by
    // /getCustomerLogoUrl.
    const std::string url = updates_detail::CutAtLastSlash(orchAddress) + "/getCustomerLogoUrl";
    const std::filesystem::path folder = CustomerLogoFolder(customerId);
    std::error_code folderError;
    if (folder.empty()) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrFolderFailed, platform::kErrorInvalidParameter);
        return;
    }
    // create_directories returns false without an error when the folder already exists, so only a
    // reported error stops the update.
    if (!std::filesystem::create_directories(folder, folderError) && folderError) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrFolderFailed,
                                       platform::systemErrorFromErrno(folderError.value()));
        return;
    }

    // Example: logoScale 2.0 gives index 2, which requests that entry's picture logo at height 100
    // and its text logo at height 80.
    const LogoFiles& files = LogoFilesFor(LogoScaleIndex(logoScale));
    const std::string body = format(
        "{\"customerId\":%s,\"resource\":[{\"keyName\":\"pictureLogo\",\"clientName\":\"%s\",\"dpi\":96,"
        "\"heightPixel\":%d}, {\"keyName\":\"textLogo\",\"clientName\":\"%s\",\"dpi\":96,\"heightPixel\":%d}]}",
        customerId.c_str(), files.pictureName, files.pictureHeight, files.textName, files.textHeight);
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    const uint32_t result =
        client.Post(url, body, reply, status, customerId, HostFacts::GetSerial(), true, {}, {}, {});
    // Both a zero client result and HTTP 200 are needed; otherwise no logo is touched.
    if (result != 0 || status != 200) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrRequestFailed, result, reply.c_str(), status);
        return;
    }
    ClientLog::writeResourceFormat(LogLevel::Info, kStrReply, reply.c_str());

    // Set when an offer was not offered or a download was tried. Up-to-date logos and deletions
    // leave it false.
    bool anyWork = false;
    std::vector<LogoItem> retries;
    for (LogoOffer& offer : ReadLogoOffers(reply)) {
        LogoItem item{std::move(offer.url), std::move(offer.md5), std::move(offer.name), {}};
        // This is read after the moves above; the bool itself is not moved from.
        if (!offer.offered) {
            ClientLog::writeResource(kStrNotOffered, LogLevel::Warn);
            anyWork = true;
            continue;
        }
        // Names that could leave the folder are refused, and empty names are skipped without a log
        // line.
        if (!plainName(item.name)) {
            if (!item.name.empty())
                ClientLog::write("Refused the logo name " + item.name, LogLevel::Error);
            continue;
        }
        item.path = folder / item.name;
        if (!item.url.empty() && !item.md5.empty()) {
            // A local copy that already has the offered MD5 needs no download.
            if (md5Of(item.path) == item.md5)
                continue;
            anyWork = true;
            uint32_t itemResult = 0, itemStatus = 0;
            if (!download(client, item, itemResult, itemStatus)) {
                // Removes whatever file the failed download left, then queues the item for one
                // retry after every offer has been handled.
                deleteIfExists(item.path);
                ClientLog::write(format("Failed to download %s, save path: %s statusCode: %d ret: %u",
                                        LoggableUrl(item.url).c_str(), item.path.c_str(),
                                        static_cast<int>(itemStatus), itemResult),
                                 LogLevel::Error);
                retries.push_back(std::move(item));
                continue;
            }
            const std::string computed = md5Of(item.path);
            if (computed == item.md5) {
                ClientLog::writeResourceFormat(LogLevel::Info, kStrLogoVerified, item.name.c_str());
            } else {
                ClientLog::write(format("Failed to verify md5 %s, orch md5: %s computed md5: %s", item.path.c_str(),
                                        item.md5.c_str(), computed.c_str()),
                                 LogLevel::Error);
                // A file that fails verification is not kept.
                deleteIfExists(item.path);
            }
        } else if (endsWith(item.name, "png")) {
            deleteIfExists(item.path);  // the customer no longer has this logo
        }
    }
    if (!anyWork)
        ClientLog::writeResource(kStrNothingToDo, LogLevel::Info);

    // This is the second and last attempt. Its failure log carries the client result, or the HTTP
    // status when the result is 0.
    for (const LogoItem& item : retries) {
        uint32_t itemResult = 0, itemStatus = 0;
        if (!download(client, item, itemResult, itemStatus)) {
            deleteIfExists(item.path);
            ClientLog::writeResourceFormat(LogLevel::Error, kStrRetryFailed, item.path.c_str(),
                                           itemResult != 0 ? itemResult : itemStatus);
            continue;
        }
        if (md5Of(item.path) == item.md5) {
            ClientLog::writeResourceFormat(LogLevel::Info, kStrLogoVerified, item.name.c_str());
        } else {
            deleteIfExists(item.path);
            ClientLog::writeResourceFormat(LogLevel::Error, kStrRetryMismatch, item.path.c_str());
        }
    }
}

}  // namespace vt
