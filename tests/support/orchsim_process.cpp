/*
 * Runs the orchsim peer as a child process inside a private temporary folder and reads its first
 * output lines to learn the base URL and, with TLS, the CA file. After that, `call` drives its
 * admin and API routes over libcurl and parses the JSON replies with nlohmann. `start` must
 * succeed before any call can reach the peer. A call counts only on curl success with status 200,
 * and each refusal leaves its reason in `lastError_`. The destructor stops the child and then
 * removes the folder.
 */
#include "tests/support/orchsim_process.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/file_text.h"
#include "tests/support/wait.h"

namespace vt::test {

namespace {

// Real time: orchsim is a real process, whatever clock the test installed.
constexpr auto kOrchsimStartLimit = std::chrono::seconds(20);
constexpr auto kOrchsimStopLimit = std::chrono::seconds(10);

// The complete lines at the start of `text`.
std::vector<std::string> completeLines(const std::string& text)
{
    // Only lines ended by '\n' are returned, so a half-written last line is not mistaken for a
    // URL: "a\nb" gives just "a".
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

size_t collect(char* data, size_t size, size_t count, void* target)
{
    // A libcurl write callback; returning the full byte count tells curl that everything was
    // taken, and any other value would abort the transfer.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string lower(std::string text)
{
    // The cast to `unsigned char` keeps negative `char` values out of `tolower`, where they would
    // be undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::string OrchsimJournalEntry::header(const std::string& name) const
{
    // Names match case-insensitively and the first match wins. The value is trimmed of spaces and
    // tabs at both ends, so "Content-Type:  text/plain " gives "text/plain".
    const std::string wanted = lower(name);
    for (const auto& line : headers) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != wanted)
            continue;
        const size_t first = line.find_first_not_of(" \t", colon + 1);
        const size_t last = line.find_last_not_of(" \t");
        // A value that is all blanks, or no value at all, gives the empty string.
        return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    }
    return {};
}

bool OrchsimJournalEntry::hasHeader(const std::string& name) const
{
    // Unlike `header`, this tells a header that is present but empty from one that is absent.
    const std::string wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const std::string& line) {
        const size_t colon = line.find(':');
        return colon != std::string::npos && lower(line.substr(0, colon)) == wanted;
    });
}

OrchsimProcess::OrchsimProcess()
{
    // `mkdtemp` fills in the X's in place. On failure `folder_` stays empty, and `start` then
    // refuses to run.
    char pattern[] = "/tmp/vt-orchsim-XXXXXX";
    if (::mkdtemp(pattern))
        folder_ = pattern;
}

OrchsimProcess::~OrchsimProcess()
{
    // The child is stopped first because its output files live in the folder that is removed next.
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool OrchsimProcess::start(const OrchsimOptions& options)
{
    // Starting a second time while the child still runs is refused.
    if (folder_.empty() || child_.running())
        return false;
    const std::string program = std::string(VT_PEER_BIN_DIR) + "/orchsim";
    // Port 0 lets orchsim choose its port; it reports the resulting URL on its output, which is
    // read below.
    std::vector<std::string> words{program, "--listen", "127.0.0.1:0", "--state-dir", folder_.string()};
    if (options.tls)
        words.push_back("--tls");
    if (!options.scenarioJson.empty()) {
        const auto scenario = folder_ / "scenario.json";
        // The scenario is passed as a file in the state folder rather than on the command line.
        std::ofstream(scenario, std::ios::binary | std::ios::trunc) << options.scenarioJson;
        words.push_back("--scenario");
        words.push_back(scenario.string());
    }
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    ChildProcess::Options streams;
    streams.output = folder_ / "orchsim.out";
    streams.errors = folder_ / "orchsim.err";
    if (!child_.start(words, streams))
        return false;

    // The base URL (and with TLS the CA file) are its first lines.
    const size_t wanted = options.tls ? 2 : 1;
    std::vector<std::string> lines;
    // Polls until enough lines have arrived or the child has exited, so a crash ends the wait
    // early instead of using up the full 20 seconds.
    const bool up = eventually(
        [&] {
            lines = completeLines(child_.output());
            return lines.size() >= wanted || !child_.running();
        },
        kOrchsimStartLimit);
    // A child that exited before writing every expected line counts as a failed start.
    if (!up || lines.size() < wanted)
        return false;
    baseUrl_ = lines[0];
    if (options.tls)
        caFile_ = lines[1];
    return true;
}

int OrchsimProcess::stop() { return child_.stop(kOrchsimStopLimit); }

bool OrchsimProcess::running() { return child_.running(); }

std::string OrchsimProcess::log() const
{
    // The output comes before the errors; the two are not interleaved by time.
    return readFile(folder_ / "orchsim.out") + readFile(folder_ / "orchsim.err");
}

OrchsimReply OrchsimProcess::call(const std::string& method, const std::string& path, const std::string& body)
{
    static std::once_flag initialised;
    // Global libcurl setup runs once per process, even when tests call from several threads.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    OrchsimReply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.curlCode = CURLE_FAILED_INIT;
        return reply;
    }
    const std::string address = url(path);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // "*" makes curl bypass any proxy for every host, so proxy settings cannot divert requests to
    // the local peer.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // `CUSTOMREQUEST` sets the verb, such as PATCH. A GET sends no body, and every other method
    // sends `body` with its exact length.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The CA file is known only after a TLS start; without it, curl uses its default trust store.
    if (!caFile_.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    reply.curlCode = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

bool OrchsimProcess::accepted(const OrchsimReply& reply)
{
    // Only a transfer without curl error that ends in status 200 counts. Anything else records
    // text such as "curl 0, status 404: <body>" in `lastError_`.
    if (reply.curlCode == 0 && reply.status == 200)
        return true;
    lastError_ =
        "curl " + std::to_string(reply.curlCode) + ", status " + std::to_string(reply.status) + ": " + reply.body;
    return false;
}

bool OrchsimProcess::reset()
{
    return accepted(call("POST", "/__admin/reset"));
}

bool OrchsimProcess::replaceScenario(const std::string& json)
{
    return accepted(call("POST", "/__admin/scenario", json));
}

bool OrchsimProcess::patchScenario(const std::string& json)
{
    return accepted(call("PATCH", "/__admin/scenario", json));
}

bool OrchsimProcess::addFault(const std::string& json)
{
    return accepted(call("POST", "/__admin/fault", json));
}

bool OrchsimProcess::clearFaults()
{
    return accepted(call("POST", "/__admin/fault/clear"));
}

int OrchsimProcess::faultUses(size_t index)
{
    const auto reply = call("GET", "/__admin/faults");
    if (!accepted(reply))
        return -1;
    // Parsing without exceptions yields a discarded value on bad JSON, which fails `is_array`. Any
    // failure, including a missing "used" field, returns -1.
    const auto list = nlohmann::json::parse(reply.body, nullptr, false);
    if (!list.is_array() || index >= list.size() || !list[index].is_object())
        return -1;
    return list[index].value("used", -1);
}

bool OrchsimProcess::clearJournal()
{
    return accepted(call("POST", "/__admin/journal/clear"));
}

bool OrchsimProcess::revokeTokens(const std::string& token, int invalidReasonCode)
{
    // An empty token or a negative reason code is left out, so the body can be just {}.
    nlohmann::json body = nlohmann::json::object();
    if (!token.empty())
        body["token"] = token;
    if (invalidReasonCode >= 0)
        body["invalidReasonCode"] = invalidReasonCode;
    return accepted(call("POST", "/__admin/tokens/revoke", body.dump()));
}

std::vector<OrchsimJournalEntry> OrchsimProcess::journal(uint64_t afterSeq)
{
    std::vector<OrchsimJournalEntry> entries;
    const auto reply = call("GET", "/__admin/journal?after=" + std::to_string(afterSeq));
    if (!accepted(reply))
        return entries;
    const auto list = nlohmann::json::parse(reply.body, nullptr, false);
    if (!list.is_array())
        return entries;
    for (const auto& item : list) {
        OrchsimJournalEntry entry;
        // A field missing from an entry takes the default given here, such as 0 or an empty
        // string.
        entry.seq = item.value("seq", uint64_t{0});
        entry.method = item.value("method", "");
        entry.target = item.value("target", "");
        entry.headers = item.value("headers", std::vector<std::string>{});
        entry.body = item.value("body", "");
        entry.status = item.value("status", 0);
        entry.response = item.value("response", "");
        entry.responseBytes = item.value("responseBytes", size_t{0});
        entry.fault = item.value("fault", "");
        entry.connection = item.value("connection", uint64_t{0});
        entry.tls = item.value("tls", "");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<OrchsimJournalEntry> OrchsimProcess::requestsUnder(const std::string& prefix)
{
    std::vector<OrchsimJournalEntry> found;
    // `rfind(prefix, 0) == 0` is a starts-with test: the prefix "/api" matches
    // "/api/mobile/v2/auth".
    for (auto& entry : journal())
        if (entry.target.rfind(prefix, 0) == 0)
            found.push_back(std::move(entry));
    return found;
}

std::vector<OrchsimJournalEntry> OrchsimProcess::requestsTo(const std::string& target)
{
    std::vector<OrchsimJournalEntry> found;
    // Only an exact string match on the target counts.
    for (auto& entry : journal())
        if (entry.target == target)
            found.push_back(std::move(entry));
    return found;
}

std::string OrchsimProcess::signIn(int64_t customerId, const std::string& account, const std::string& password)
{
    // Returns the "X-DV-AUTH-HEADER" field of the reply object, or an empty string when the call
    // is refused or the reply is not an object.
    const nlohmann::json body = {{"customerId", customerId}, {"accountName", account}, {"password", password}};
    const OrchsimReply reply = call("POST", "/api/mobile/v2/auth", body.dump());
    if (!accepted(reply))
        return {};
    const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
    return answer.is_object() ? answer.value("X-DV-AUTH-HEADER", "") : std::string();
}

bool OrchsimProcess::queueHeartbeats(const std::string& selectorJson, const std::string& repliesJson,
                                     const std::string& endpoint)
{
    // These parses use exceptions, so malformed selector or reply JSON throws instead of returning
    // false. The selector must parse to an object for the fields to be added.
    nlohmann::json request = nlohmann::json::parse(selectorJson);
    request["endpoint"] = endpoint;
    request["replies"] = nlohmann::json::parse(repliesJson);
    return accepted(call("POST", "/__admin/heartbeat/replies", request.dump()));
}

std::string OrchsimProcess::sessionsJson()
{
    const auto reply = call("GET", "/__admin/sessions");
    return accepted(reply) ? reply.body : std::string();
}

std::vector<std::string> OrchsimProcess::issuedTokens()
{
    std::vector<std::string> tokens;
    // A failed sessions call gives an empty string, which parses to a discarded value and so to an
    // empty list.
    const nlohmann::json sessions = nlohmann::json::parse(sessionsJson(), nullptr, false);
    // Entries without a string "token" are skipped.
    if (sessions.is_object() && sessions.contains("tokens") && sessions["tokens"].is_array())
        for (const auto& entry : sessions["tokens"])
            if (entry.contains("token") && entry["token"].is_string())
                tokens.push_back(entry["token"].get<std::string>());
    return tokens;
}

} // namespace vt::test
