// The real orchsim as a child process of a test: started on an ephemeral
// loopback port with a private state folder, its base URL (and with TLS its
// CA file) read from its first lines of output, and its admin endpoint at
// hand: scenario, faults, journal, tokens. Test programs that use it link
// CURL::libcurl (the admin calls) and have nlohmann_json's headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vt::test {

// One request as orchsim's journal recorded it.
struct OrchsimJournalEntry {
    uint64_t seq = 0;
    std::string method;
    std::string target;               // path and query as sent
    std::vector<std::string> headers; // "Name: value" lines in the order received
    std::string body;
    int status = 0;       // 0: orchsim closed the connection without a reply
    std::string response; // text replies; binary ones only by size
    size_t responseBytes = 0;
    std::string fault; // what an injected fault did, if anything
    uint64_t connection = 0; // the connection it came on, numbered in order of acceptance
    std::string tls;         // that connection's TLS handshake: "full", "resumed", "" for plain HTTP

    // The value of the first header line named `name` (any case), trimmed;
    // empty when there is none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct OrchsimReply {
    uint32_t curlCode = 0; // 0, or the libcurl error of a failed exchange
    long status = 0;
    std::string body;
};

struct OrchsimOptions {
    bool tls = false;
    std::string scenarioJson;           // empty: orchsim's built-in scenario
    std::vector<std::string> arguments; // more command-line arguments
};

class OrchsimProcess {
public:
    OrchsimProcess();  // makes the private state folder
    ~OrchsimProcess(); // stops orchsim and removes the folder
    OrchsimProcess(const OrchsimProcess&) = delete;
    OrchsimProcess& operator=(const OrchsimProcess&) = delete;

    // Starts orchsim and waits (at most 20 s of real time) for its base URL.
    // False when it did not come up; log() tells why.
    bool start(const OrchsimOptions& options = {});
    // SIGTERM, then waits (at most 10 s); SIGKILL after that. Returns the
    // exit status, or -1 when it had to be killed or never ran.
    int stop();
    bool running();

    const std::string& baseUrl() const { return baseUrl_; }
    std::string url(const std::string& path) const { return baseUrl_ + path; }
    std::string directoryUrl() const { return url("/api/mobile/v1/orchinfo"); }
    std::string authUrl() const { return url("/api/mobile/v2/auth"); }
    // The CA certificate to trust (empty without TLS).
    const std::filesystem::path& caFile() const { return caFile_; }
    const std::filesystem::path& stateDir() const { return folder_; }
    // Everything orchsim wrote to stdout and stderr.
    std::string log() const;

    // Any request to orchsim (JSON body when `body` is non-empty).
    OrchsimReply call(const std::string& method, const std::string& path, const std::string& body = {});

    // Admin calls; each is true when orchsim accepted it (status 200).
    bool reset(); // initial scenario, no faults, empty journal, no sessions
    bool replaceScenario(const std::string& json);
    bool patchScenario(const std::string& json); // JSON merge patch
    bool addFault(const std::string& json);      // one fault object or an array
    bool clearFaults();
    // How many requests the fault at `index` (in the order added) took so
    // far; -1 when there is no such fault. A held request counts at once.
    int faultUses(size_t index);
    bool clearJournal();
    // Revokes `token`, or every token when empty; later requests with it
    // are refused with `invalidReasonCode` (-1: none given).
    bool revokeTokens(const std::string& token = {}, int invalidReasonCode = -1);
    std::vector<OrchsimJournalEntry> journal(uint64_t afterSeq = 0);
    // The journal's requests whose target (path and query) starts with `prefix`.
    std::vector<OrchsimJournalEntry> requestsUnder(const std::string& prefix);
    // The journal's requests whose target is exactly `target`.
    std::vector<OrchsimJournalEntry> requestsTo(const std::string& target);
    std::string sessionsJson();
    // Every session token orchsim issued since its last reset (secret scans).
    std::vector<std::string> issuedTokens();
    // Signs the account in with a password, as the client does; the session
    // token, or "" (lastError() tells why) when orchsim refused.
    std::string signIn(int64_t customerId, const std::string& account, const std::string& password);
    // Queues heartbeat replies (a JSON array of reply objects) on `endpoint`
    // for the session `selector` names ({"token":...} or {"customer":...}).
    bool queueHeartbeats(const std::string& selectorJson, const std::string& repliesJson,
                         const std::string& endpoint = "heartbeat");
    // The body of the last admin call that failed.
    const std::string& lastError() const { return lastError_; }

private:
    bool accepted(const OrchsimReply& reply);

    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    std::string baseUrl_;
    std::string lastError_;
    ChildProcess child_;
};

} // namespace vt::test
