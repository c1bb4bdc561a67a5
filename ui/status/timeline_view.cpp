/*
 * Connects the timeline rules to the window's list widget. SuperListRows maps each row operation
 * onto the list. CTimelineView wraps messages to the list's current width with its font, forwards
 * records and button presses to the Timeline, and drives the View All button and the top prompt.
 */
#include "ui/status/timeline_view.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

#include "core/client_log.h"
#include "core/text.h"
#include "ui/prompts/top_prompt.h"
#include "ui/widgets/hint_wrap.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/super_list.h"

namespace vt::ui {

size_t SuperListRows::count() const { return static_cast<size_t>(list_.count()); }

std::string SuperListRows::text(size_t row) const { return list_.textAt(static_cast<int>(row)).toStdString(); }

int SuperListRows::kind(size_t row) const { return list_.kindAt(static_cast<int>(row)); }

void SuperListRows::insert(size_t row, const std::string& text, int kind)
{
    list_.insertTimelineItem(static_cast<int>(row), QString::fromStdString(text), kind);
}

void SuperListRows::removeFrom(size_t row)
{
    // Rows are taken from the bottom up, so the indices still to be removed do not shift.
    for (int last = list_.count() - 1; last >= static_cast<int>(row); --last)
        delete list_.takeItem(last);
}

CTimelineView::CTimelineView(CSuperListCtrl* list, CImageButton* viewAll, TopPromptHost* prompt, QObject* parent)
    : QObject(parent), list_(list), viewAllButton_(viewAll), prompt_(prompt), rows_(*list), timeline_(rows_)
{
}

int CTimelineView::wrapWidth() const
{
    const int scrollBar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    // For a 400-pixel client area, px(20) of 20 and a 12-pixel scroll bar, this gives 353.
    return list_->contentsRect().width() - list_->skinScale().px(20) - scrollBar - 15;
}

std::vector<std::string> CTimelineView::wrap(std::string_view message) const
{
    const QFontMetrics metrics(list_->font());
    const TextMeasure measure = [&metrics](std::u16string_view piece) {
        return metrics.horizontalAdvance(
            QString::fromUtf16(piece.data(), static_cast<qsizetype>(piece.size())));
    };
    std::vector<std::string> rows;
    // The message is measured in UTF-16 with the list's font, and each wrapped line is converted
    // back to UTF-8.
    for (const std::u16string& line : wrapHintLines(toUtf16(message), wrapWidth(), measure))
        rows.push_back(toUtf8(line));
    return rows;
}

bool CTimelineView::insertRecord(const std::string& record)
{
    return timeline_.insert(record, [this](std::string_view message) { return wrap(message); });
}

void CTimelineView::viewAll()
{
    if (viewAllButton_) {
        viewAllButton_->setTextColor(skinColor(palette::kTimelineGrey));
        // The button stays disabled until pageOpened enables it again.
        viewAllButton_->setEnabled(false);
    }
    timeline_.viewAll([this](std::string_view message) { return wrap(message); }, &ClientLog::readDisplayLines);
    if (prompt_)
        prompt_->show(kStringAllShown, kPromptSuccess);
}

void CTimelineView::pageOpened()
{
    if (viewAllButton_) {
        viewAllButton_->setTextColor(skinColor(palette::kBrandBlue));
        viewAllButton_->setEnabled(true);
    }
    timeline_.openPage(platform::clock().wallNow());
}

}  // namespace vt::ui
