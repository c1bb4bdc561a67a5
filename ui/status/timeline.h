// The log timeline of the main window's log page: which rows the timeline
// list holds for the log records, "View All" (older records from the log
// file) and the clean-up when the page is opened again. Plain logic over an
// abstract row list, so the same code drives the list control and the tests.
//
// Rows are a text and a kind: 0 info, 1 notice, 2 error, 3 warning (first
// row of an entry), the same plus 4 for its further rows, 8 the time row and
// 9 the date header and spacer rows. The newest date stands at the top, and
// within a date the newest entry first.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"

namespace vt::ui {

inline constexpr int kRowInfo = 0;
inline constexpr int kRowNotice = 1;
inline constexpr int kRowError = 2;
inline constexpr int kRowWarning = 3;
inline constexpr int kRowContinued = 4;  // added to the first row's kind
inline constexpr int kRowTime = 8;
inline constexpr int kRowDate = 9;

// Days of log the timeline keeps when its page is opened.
inline constexpr int kTimelineDays = 15;

// The kind of an entry's first row from its level tag.
int rowKindOfTag(std::string_view tag);

class TimelineRows {
public:
    virtual ~TimelineRows() = default;
    virtual size_t count() const = 0;
    virtual std::string text(size_t row) const = 0;
    virtual int kind(size_t row) const = 0;
    // Inserts before `row` (count() appends).
    virtual void insert(size_t row, const std::string& text, int kind) = 0;
    // Deletes `row` and every row below it.
    virtual void removeFrom(size_t row) = 0;
};

struct TimelineRow {
    std::string text;
    int kind = 0;
    bool operator==(const TimelineRow&) const = default;
};

class VectorTimelineRows final : public TimelineRows {
public:
    size_t count() const override { return rows_.size(); }
    std::string text(size_t row) const override { return rows_.at(row).text; }
    int kind(size_t row) const override { return rows_.at(row).kind; }
    void insert(size_t row, const std::string& text, int kind) override;
    void removeFrom(size_t row) override;
    const std::vector<TimelineRow>& rows() const { return rows_; }

private:
    std::vector<TimelineRow> rows_;
};

// Splits a message into the rows that fit the list's width.
using RowWrap = std::function<std::vector<std::string>(std::string_view message)>;

// Reads the log lines of the last days that come before the line holding
// both stop texts (ClientLog::readDisplayLines).
using DisplayLineReader =
    std::function<void(std::string_view stopA, std::string_view stopB, std::vector<std::string>& lines)>;

class Timeline {
public:
    explicit Timeline(TimelineRows& rows) : rows_(rows) {}

    // One log record (message 1025). Shown below the header of its date,
    // which is put at the top first when the list has none. False when the
    // record lacks a date, time, tag or message and is not shown.
    bool insert(std::string_view record, const RowWrap& wrap);

    // "View All": remembers where the list ends, reads the older lines of
    // the log through `reader` and appends them in file order, each date
    // with a header of its own. Returns the number of entries appended.
    size_t viewAll(const RowWrap& wrap, const DisplayLineReader& reader);

    // The log page opened again: the rows "View All" appended go, and so do
    // the dates older than the kept days (with every row below them).
    void openPage(platform::WallTime now);

    bool viewAllMarked() const { return viewAllMark_; }

private:
    // Rows of one entry (message rows, then the time row) at `row`.
    size_t placeEntry(size_t row, const std::string& time, const std::string& tag, std::string_view message,
                      const RowWrap& wrap);

    TimelineRows& rows_;
    bool viewAllMark_ = false;
    std::string stopLast_;        // text of the last row when "View All" ran
    std::string stopSecondLast_;  // and of the row before it
    std::unordered_set<std::string> headedDates_;
};

}  // namespace vt::ui
