// The log page's timeline as the main window shows it: the timeline rules
// (timeline.h) over the CSuperListCtrl list 1040, wrapped to the list's
// width with the balloon hint's rule, and the "View All" button 1066.
#pragma once

#include <QObject>
#include <string>
#include <string_view>
#include <vector>

#include "ui/status/timeline.h"

namespace vt::ui {

class CImageButton;
class CSuperListCtrl;
class TopPromptHost;

// The rows of a CSuperListCtrl.
class SuperListRows final : public TimelineRows {
public:
    explicit SuperListRows(CSuperListCtrl& list) : list_(list) {}
    size_t count() const override;
    std::string text(size_t row) const override;
    int kind(size_t row) const override;
    void insert(size_t row, const std::string& text, int kind) override;
    void removeFrom(size_t row) override;

private:
    CSuperListCtrl& list_;
};

class CTimelineView final : public QObject {
    Q_OBJECT
public:
    static constexpr int kListId = 1040;
    static constexpr int kViewAllId = 1066;
    static constexpr uint32_t kStringAllShown = 1640;

    // The list, the "View All" button and the window's top prompt belong to
    // the window; the view only drives them.
    CTimelineView(CSuperListCtrl* list, CImageButton* viewAll, TopPromptHost* prompt, QObject* parent = nullptr);

    // A log record (message 1025). False when it is not shown.
    bool insertRecord(const std::string& record);
    // The "View All" button: greys and disables it, appends the older lines
    // of the log and says so in the top prompt.
    void viewAll();
    // The log page opened again (it was not the current page).
    void pageOpened();

    // Row width for the wrap: client width − 20 × XScale − the vertical
    // scroll bar − 15 pixels.
    int wrapWidth() const;
    std::vector<std::string> wrap(std::string_view message) const;

    Timeline& timeline() { return timeline_; }

private:
    CSuperListCtrl* list_;
    CImageButton* viewAllButton_;
    TopPromptHost* prompt_;
    SuperListRows rows_;
    Timeline timeline_;
};

}  // namespace vt::ui
