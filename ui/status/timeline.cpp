/*
 * Builds the timeline rows from log records through the TimelineRows interface only. Each record
 * is split into date, time, tag and message, then placed under a date header as wrapped message
 * rows plus a time row. viewAll remembers the last two row texts and appends older log lines below
 * them. openPage later cuts the list back to those texts and drops dates older than kTimelineDays.
 */
#include "ui/status/timeline.h"

#include "core/client_log.h"
#include "core/log_record.h"

namespace vt::ui {

namespace {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kBlank = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

struct Record {
    std::string date, time, tag, message;
};

// A record split into its four parts; false when any is empty.
bool splitRecord(std::string_view line, Record& record)
{
    ClientLog::splitLine(trimmed(line), record.date, record.time, record.tag, record.message);
    return !record.date.empty() && !record.time.empty() && !record.tag.empty() && !record.message.empty();
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

int rowKindOfTag(std::string_view tag)
{
    // The tags are tried in this order, so a tag holding both INFO and ERROR counts as info; a tag
    // with none of them is info too.
    if (tag.find("INFO") != std::string_view::npos)
        return kRowInfo;
    if (tag.find("ERROR") != std::string_view::npos)
        return kRowError;
    if (tag.find("WARN") != std::string_view::npos)
        return kRowWarning;
    if (tag.find("NOTICE") != std::string_view::npos)
        return kRowNotice;
    return kRowInfo;
}

void VectorTimelineRows::insert(size_t row, const std::string& text, int kind)
{
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(row, rows_.size())), TimelineRow{text, kind});
}

void VectorTimelineRows::removeFrom(size_t row)
{
    if (row < rows_.size())
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row), rows_.end());
}

size_t Timeline::placeEntry(size_t row, const std::string& time, const std::string& tag, std::string_view message,
                            const RowWrap& wrap)
{
    std::vector<std::string> pieces = wrap(message);
    // A wrap that gives no pieces still leaves the whole message as one row.
    if (pieces.empty())
        pieces.emplace_back(message);
    const int kind = rowKindOfTag(tag);
    for (size_t i = 0; i < pieces.size(); ++i)
        rows_.insert(row++, pieces[i], i == 0 ? kind : kind + kRowContinued);
    rows_.insert(row++, time, kRowTime);
    return row;
}

bool Timeline::insert(std::string_view line, const RowWrap& wrap)
{
    Record record;
    if (!splitRecord(line, record))
        return false;
    // Only header rows count: a message that happens to begin with a date
    // is not its header.
    size_t header = rows_.count();
    for (size_t row = 0; row < rows_.count(); ++row) {
        // Date rows are matched by prefix. Spacer rows are kind 9 too, but their empty text
        // matches no non-empty date.
        if (rows_.kind(row) == kRowDate && startsWith(rows_.text(row), record.date)) {
            header = row;
            break;
        }
    }
    size_t at = 0;
    // A date with no header gets a spacer, the date and a spacer at the very top, and the entry
    // goes in at row 3.
    if (header == rows_.count()) {
        rows_.insert(0, "", kRowDate);
        rows_.insert(1, record.date, kRowDate);
        rows_.insert(2, "", kRowDate);
        at = 3;
    } else {
        at = std::min(header + 2, rows_.count());  // below the spacer after the header
    }
    placeEntry(at, record.time, record.tag, record.message, wrap);
    return true;
}

size_t Timeline::viewAll(const RowWrap& wrap, const DisplayLineReader& reader)
{
    viewAllMark_ = true;
    const size_t count = rows_.count();
    // The last row of an entry is its time row, so the two stop texts are normally the oldest
    // entry's time and its last message row.
    stopLast_ = count >= 1 ? rows_.text(count - 1) : std::string();
    stopSecondLast_ = count >= 2 ? rows_.text(count - 2) : std::string();
    // Cleared so that each date among the appended lines gets a header of its own, even one
    // already shown above.
    headedDates_.clear();

    std::vector<std::string> lines;
    reader(stopLast_, stopSecondLast_, lines);
    size_t appended = 0;
    for (const std::string& line : lines) {
        Record record;
        // Lines that do not split into four parts are skipped and not counted.
        if (!splitRecord(line, record))
            continue;
        if (headedDates_.insert(record.date).second) {
            rows_.insert(rows_.count(), "", kRowDate);
            rows_.insert(rows_.count(), record.date, kRowDate);
            rows_.insert(rows_.count(), "", kRowDate);
        }
        placeEntry(rows_.count(), record.time, record.tag, record.message, wrap);
        ++appended;
    }
    return appended;
}

void Timeline::openPage(platform::WallTime now)
{
    if (viewAllMark_) {
        viewAllMark_ = false;
        headedDates_.clear();
        if (stopLast_.empty() || stopSecondLast_.empty()) {
            // The list was empty before "View All": it ends empty again (the
            // records that came since are in the log and come back with it).
            rows_.removeFrom(0);
        } else {
            // The entry that was the oldest one shown; searched from the
            // bottom so that a newer entry with the same time and text is
            // not taken for it.
            for (size_t row = rows_.count(); row-- > 1;) {
                // The row holding the last stop text is kept, and every row after it is removed.
                if (startsWith(rows_.text(row), stopLast_) && rows_.text(row - 1) == stopSecondLast_) {
                    rows_.removeFrom(row + 1);
                    break;
                }
            }
        }
    }
    // The newest date is at the top, so the first header that is not recent is removed with every
    // row below it, which takes all older dates too.
    for (size_t row = 0; row < rows_.count(); ++row) {
        if (rows_.kind(row) != kRowDate)
            continue;
        std::string date = rows_.text(row);
        if (date.empty())
            continue;
        if (date.find(' ') == std::string::npos)
            date += ' ';
        if (!logrec::isRecent(date, now, kTimelineDays)) {
            rows_.removeFrom(row);
            break;
        }
    }
}

}  // namespace vt::ui
