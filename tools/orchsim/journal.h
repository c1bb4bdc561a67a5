// Every request orchsim served, in order: the request line's method and
// target, the header lines exactly as they arrived, the body, and what was
// answered. Kept in memory for the admin endpoint (the oldest entries go
// beyond a bound) and, with --state-dir, appended to journal.jsonl.
// Bodies keep their secrets: this is a test tool's record, not a log.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

struct JournalEntry {
    uint64_t seq = 0;
    std::string method;
    std::string target;               // path and query as sent
    std::vector<std::string> headers; // "Name: value" lines as received
    std::string body;
    int status = 0;       // 0: the connection was closed without a reply
    std::string response; // text replies; binary ones only by size
    size_t responseBytes = 0;
    std::string fault; // what an injected fault did, if anything
    uint64_t connection = 0; // the connection it came on, numbered from 1 in order of acceptance
    std::string tls;         // that connection's TLS handshake: "full", "resumed", or "" (plain HTTP)
};

class Journal {
public:
    explicit Journal(std::filesystem::path file = {});

    void record(JournalEntry entry);
    Json list(uint64_t afterSeq = 0) const;
    void clear();

    static constexpr size_t kMaxEntries = 20000;

private:
    mutable std::mutex mutex_;
    std::deque<JournalEntry> entries_;
    uint64_t nextSeq_ = 1;
    std::ofstream file_;
};

Json toJson(const JournalEntry& entry);
// Splits a raw request head into the request line and its header lines.
std::vector<std::string> headerLines(const std::string& rawHead);

} // namespace vt::orchsim
