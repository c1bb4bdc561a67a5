/*
 * Records each served request under one mutex. record stamps the entry with the next sequence
 * number, appends it as one JSON line to the file (flushed each time) and keeps it in a bounded
 * in-memory deque. list returns the kept entries newer than a given number, and clear empties
 * memory only, leaving the file and the counter as they are.
 */
#include "tools/orchsim/journal.h"

namespace vt::orchsim {

namespace {

// JSON strings must be UTF-8; anything else is shown with replacement marks.
std::string dump(const Json& value)
{
    // Compact output with non-ASCII left unescaped; invalid UTF-8 becomes U+FFFD instead of making
    // dump throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Journal::Journal(std::filesystem::path file)
{
    // An empty path, or a file that fails to open, leaves file_ closed, so record keeps entries in
    // memory only; append mode keeps the lines of earlier runs.
    if (!file.empty())
        file_.open(file, std::ios::binary | std::ios::app);
}

void Journal::record(JournalEntry entry)
{
    std::lock_guard lock(mutex_);
    // Numbered under the lock, so file order matches seq; it starts at 1, so list(0) returns
    // everything kept.
    entry.seq = nextSeq_++;
    if (file_.is_open()) {
        file_ << dump(toJson(entry)) << '\n';
        file_.flush();
    }
    entries_.push_back(std::move(entry));
    // seq keeps counting after old entries are dropped, so a reader paging with afterSeq sees a
    // gap, not repeats.
    while (entries_.size() > kMaxEntries)
        entries_.pop_front();
}

Json Journal::list(uint64_t afterSeq) const
{
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    for (const auto& entry : entries_)
        if (entry.seq > afterSeq)
            list.push_back(toJson(entry));
    // Checked here, where a bad byte can still be replaced.
    return Json::parse(dump(list));
}

void Journal::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

Json toJson(const JournalEntry& entry)
{
    Json item{{"seq", entry.seq},           {"method", entry.method},
              {"target", entry.target},     {"headers", entry.headers},
              {"body", entry.body},         {"status", entry.status},
              {"response", entry.response}, {"responseBytes", entry.responseBytes}};
    // fault and tls are left out when empty, while connection is always written.
    if (!entry.fault.empty())
        item["fault"] = entry.fault;
    item["connection"] = entry.connection;
    if (!entry.tls.empty())
        item["tls"] = entry.tls;
    return item;
}

std::vector<std::string> headerLines(const std::string& rawHead)
{
    std::vector<std::string> lines;
    // The request line is skipped: "GET / HTTP/1.1\r\nHost: a\r\nX: 1" gives ["Host: a", "X: 1"],
    // and a head without CR LF gives none.
    size_t start = rawHead.find("\r\n");
    if (start == std::string::npos)
        return lines;
    start += 2;
    while (start < rawHead.size()) {
        size_t end = rawHead.find("\r\n", start);
        if (end == std::string::npos)
            end = rawHead.size();
        lines.push_back(rawHead.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace vt::orchsim
