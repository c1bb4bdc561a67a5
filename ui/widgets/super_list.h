// CSuperListCtrl: the log timeline. Each row is drawn as a piece of a
// vertical timeline by its kind:
//   0-3  line, a marker circle on it, text in #354052 (marker colours:
//        brand blue, green, red, orange)
//   4    line, text #354052     5 line, green     6 line, red
//   7    line, orange           8 line, grey text in the second font
//   9    no line, text from the row's left edge (date headers, spacers)
//   other: nothing. Every row is first painted #F5FAFF; no selection look.
#pragma once

#include <QFont>
#include <QListWidget>

#include "ui/widgets/skin_scale.h"

namespace vt::ui {

inline constexpr int kTimelineKindRole = Qt::UserRole + 1;

class CSuperListCtrl : public QListWidget {
    Q_OBJECT
public:
    explicit CSuperListCtrl(QWidget* parent = nullptr);

    // Inserts a row at `position` (clamped to the row count); returns its row.
    int insertTimelineItem(int position, const QString& text, int kind);
    int kindAt(int row) const;
    QString textAt(int row) const;

    void setSecondFont(const QFont& font);
    QFont secondFont() const { return secondFont_; }
    void setRowHeight(int height);
    int rowHeight() const { return rowHeight_; }
    void setBackgroundColor(const QColor& color);
    const SkinScale& skinScale() const { return scale_; }

private:
    SkinScale scale_;
    QFont secondFont_;
    int rowHeight_ = 0;
};

}  // namespace vt::ui
