// The orchestrator's error-text resource: parsing, the process-wide tables,
// the copy cached in the settings store and the download of a new version.
#include <climits>
#include <mutex>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "orch/error_text_table.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "platform/user_locale.h"

namespace vt {

namespace {

// Whitespace trimmed from the resource and from each parsed text.
constexpr std::string_view kSpaces = " \t\r\n";

std::mutex g_tableMutex;
// A pointer to a const table, so a reader's copy stays valid while a replacement is installed;
// null until loaded.
std::shared_ptr<const ErrorTextTable> g_table;  // guarded by g_tableMutex

std::string_view trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return {};
    // E.g. " ab\n": first 1, last 2, giving "ab"; all-space or empty text gives an empty view.
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

std::string cleanText(std::string text)
{
    // All double quotes are removed before trimming: ` "Hi" ` becomes "Hi".
    std::erase(text, '"');
    return std::string(trim(text));
}

// The cached copy is only good for the region and language it was made in.
struct CacheStamp {
    std::string geoName;
    int32_t langId = 0;
};

CacheStamp currentStamp()
{
    const platform::UserLocale locale = platform::userLocale();
    // The region name is cut to 256 characters both when stored and when compared, so the two
    // match.
    return {locale.geoName.substr(0, 256), locale.langId};
}

void storeCache(const std::string& text, const std::string& version, const CacheStamp& stamp)
{
    const SettingsStore& store = settings();
    store.writeBinaryText("OrchErroResBinary", text);
    store.writeProtectedString("OrchErroResVersion", version);
    store.writeProtectedString("GeoId", stamp.geoName);
    // Four separate writes; a failure of one leaves the others written.
    store.writeInt("LangId", stamp.langId);  // a failed write logs itself
}

// The tables of the cached copy when it fits this region and language.
std::shared_ptr<ErrorTextTable> tableFromCache(const CacheStamp& stamp)
{
    const SettingsStore& store = settings();
    const std::string version = store.readProtectedString("OrchErroResVersion");
    const std::string text = store.readBinaryText("OrchErroResBinary");
    // With no cached version or text the caller downloads.
    if (version.empty() || text.empty())
        return nullptr;
    // A change of region or language since the copy was stored discards it.
    if (store.readProtectedString("GeoId") != stamp.geoName || store.readInt("LangId", 0) != stamp.langId) {
        ClientLog::writeDebug("The cached error texts were made for another region or language");
        return nullptr;
    }
    auto table = std::make_shared<ErrorTextTable>();
    // A damaged cache returns null, so the caller downloads instead.
    if (!ParseErrorTextResource(text, *table)) {
        ClientLog::write("The cached error texts are damaged", LogLevel::Warn);
        return nullptr;
    }
    // The version comes from the store, not from the parsed text.
    table->version = version;
    return table;
}

}  // namespace

bool ParseErrorTextResource(std::string_view text, ErrorTextTable& table)
{
    const std::string_view trimmed = trim(text);
    // Only a bracketed array after trimming is accepted; "[]" passes with an empty body.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    // Without its brackets, so that the last object ends like the others.
    const std::string body = std::string(trim(trimmed.substr(1, trimmed.size() - 2))) + ",";

    ErrorTextTable parsed;
    size_t start = 0;
    while (start < body.size()) {
        // Each piece keeps its closing "}", so that its last member ends.
        const size_t cut = body.find("},", start);
        // E.g. body `{"error_Code":1},{"error_Code":2},` gives two pieces, each ending in "}", and
        // start then reaches the end.
        const size_t end = cut == std::string::npos ? body.size() : cut + 1;
        const std::string_view piece = std::string_view(body).substr(start, end - start);
        start = cut == std::string::npos ? body.size() : cut + 2;

        // A missing code reads as INT64_MIN and is skipped, like any code outside the int32 range.
        const int64_t code = JsonGetInt64(piece, "error_Code", INT64_MIN);
        if (code < INT32_MIN || code > INT32_MAX)
            continue;
        // A later object with the same code overwrites the earlier one's texts.
        ErrorTextEntry& entry = parsed.entries[static_cast<int32_t>(code)];
        entry.english = cleanText(JsonGetString(piece, "en"));
        entry.chinese = cleanText(JsonGetString(piece, "cn"));
        entry.clientVersionLow = JsonGetBool(piece, "clientVersionLow", false);
    }
    // Objects that all lack a code mean this is not an error-text resource.
    if (parsed.entries.empty() && body != ",")
        return false;
    // The caller's table is touched only on success, and its version is left alone.
    table.entries = std::move(parsed.entries);
    return true;
}

std::shared_ptr<const ErrorTextTable> CurrentErrorTexts()
{
    std::lock_guard<std::mutex> guard(g_tableMutex);
    return g_table;
}

void ReplaceErrorTexts(std::shared_ptr<const ErrorTextTable> table)
{
    std::lock_guard<std::mutex> guard(g_tableMutex);
    g_table = std::move(table);
}

std::string ServerResult::LoadedVersion()
{
    const auto table = CurrentErrorTexts();
    // "" while no table is loaded.
    return table ? table->version : std::string();
}

void ServerResult::ResetErrorTextsForTests()
{
    ReplaceErrorTexts(nullptr);
}

void ServerResult::LoadErrorTexts(std::string_view resourcePath, std::string_view baseAddress)
{
    const CacheStamp stamp = currentStamp();
    // Already loaded: no cache read and no network request.
    if (CurrentErrorTexts())
        return;
    if (auto cached = tableFromCache(stamp)) {
        ClientLog::writeFormatDebug("Error texts loaded from the cache, version %s", cached->version.c_str());
        ReplaceErrorTexts(std::move(cached));
        return;
    }

    // An explicit base address, or the base of the stored "AuthUrl".
    const std::string base = baseAddress.empty()
                                 ? OrchestratorEndpoint::BaseAddress(OrchestratorEndpoint::StoredAuthUrl())
                                 : std::string(baseAddress);
    const std::string url = OrchestratorEndpoint::JoinServicePath(base, resourcePath);
    std::string reply;
    uint32_t status = 0;
    CHttpClient client;
    // This reply only names the resource; DownloadErrorTexts fetches it.
    const uint32_t result =
        client.Post(url, "", reply, status, settings().readProtectedString("CustomerId"), HostFacts::GetSerial(), true);
    if (result != 0 || status != 200) {
        ClientLog::write(
            format("Failed to get the error text resource address, error code:%u, status:%u", result, status),
            LogLevel::Error);
        // Only logged; the table stays empty, so the next call tries the cache and the network
        // again.
        return;
    }
    ClientLog::writeFormatDebug("Error text resource: %s", reply.c_str());
    // The same base is passed, so the origin check compares with the orchestrator just asked.
    DownloadErrorTexts(reply, base);
}

bool ServerResult::DownloadErrorTexts(std::string_view reply, std::string_view orchestratorAddress)
{
    const std::string version = JsonGetString(reply, "errorResourceVersion");
    const std::string url = JsonGetString(reply, "errorResourceDownloadUrl");
    if (url.empty()) {
        ClientLog::write("The reply names no error text resource to download", LogLevel::Warn);
        return false;
    }
    // A reply's text decides what the client shows the user: it comes from
    // the orchestrator itself, never from an address a reply points to.
    const std::string orchestrator(orchestratorAddress.empty() ? OrchestratorEndpoint::StoredAuthUrl()
                                                               : orchestratorAddress);
    const std::string origin = OrchestratorEndpoint::OriginOf(orchestrator);
    // A download URL on another scheme, host or port is refused, as is an orchestrator with no
    // origin.
    if (origin.empty() || OrchestratorEndpoint::OriginOf(url) != origin) {
        ClientLog::write(format("The error text resource %s is not fetched: it is not on the orchestrator %s",
                                LoggableUrl(url).c_str(), LoggableUrl(origin).c_str()),
                         LogLevel::Error);
        return false;
    }

    std::string text;
    uint32_t status = 0;
    CHttpClient client;
    // A plain GET, without the customer ID or serial sent to the orchestrator.
    const uint32_t result = client.Get(url, text, status);
    if (result != 0 || status != 200) {
        ClientLog::write(format("Failed to download the error text resource %s, error code:%u, status:%u",
                                LoggableUrl(url).c_str(), result, status),
                         LogLevel::Error);
        return false;
    }

    // Parsed before anything is kept: a damaged download leaves both the
    // tables and the cache as they were.
    auto table = std::make_shared<ErrorTextTable>();
    if (!ParseErrorTextResource(text, *table)) {
        ClientLog::write(format("The error text resource %s is damaged", LoggableUrl(url).c_str()), LogLevel::Error);
        return false;
    }
    // The version comes from the address reply; the cache is written with the stamp of this moment
    // before the table is swapped in.
    table->version = version;
    storeCache(text, version, currentStamp());
    ReplaceErrorTexts(std::move(table));
    ClientLog::writeFormatDebug("Error text resource version %s loaded", version.c_str());
    return true;
}

}  // namespace vt
