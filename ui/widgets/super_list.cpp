/*
 * Draws the timeline list. Each item stores its kind under kTimelineKindRole, and a delegate
 * parented to the list reads it to paint the line, the marker and coloured text with the list's
 * SkinScale, fonts and row height. The scale is taken once, from the parent's screen, when the
 * list is built.
 */
#include "ui/widgets/super_list.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

QColor textColorOfKind(int kind)
{
    // Kinds 5-8 get their timeline colour. Every other kind, 0-4 and 9 included, uses the default
    // text colour.
    switch (kind) {
    case 5:
        return skinColor(palette::kGreen);
    case 6:
        return skinColor(palette::kRed);
    case 7:
        return skinColor(palette::kOrange);
    case 8:
        return skinColor(palette::kTimelineGrey);
    default:
        return skinColor(palette::kText);
    }
}

QColor markerColorOfKind(int kind)
{
    // Only kinds 1-3 have their own colour; kind 0 and any other kind use brand blue.
    switch (kind) {
    case 1:
        return skinColor(palette::kGreen);
    case 2:
        return skinColor(palette::kRed);
    case 3:
        return skinColor(palette::kOrange);
    default:
        return skinColor(palette::kBrandBlue);
    }
}

class TimelineDelegate : public QStyledItemDelegate {
public:
    explicit TimelineDelegate(CSuperListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int kind = index.data(kTimelineKindRole).toInt();
        const QRect row = option.rect;
        painter->save();
        // The background is filled before the range check, so a row of an unknown kind still shows
        // as blank background.
        painter->fillRect(row, skinColor(palette::kLightBackground));
        if (kind < 0 || kind > 9) {
            painter->restore();
            return;
        }
        const SkinScale& scale = list_->skinScale();
        const int lineX = row.left() + scale.px(5);
        // Kind 9 rows skip the line; kinds 0-8 draw it at px(5) from the row's left edge.
        if (kind != 9) {
            painter->setPen(QPen(skinColor(palette::kOutline), 1));
            painter->drawLine(lineX, row.top(), lineX, row.bottom());
        }
        if (kind <= 3) {
            painter->setRenderHint(QPainter::Antialiasing);
            const double radius = scaled(3, scale.x) / scale.dpr;
            painter->setPen(QPen(markerColorOfKind(kind), 1));
            // Kind 0 is an outlined circle: a brand-blue pen with a white fill.
            painter->setBrush(kind == 0 ? skinColor(palette::kWhite) : markerColorOfKind(kind));
            // The half-pixel shift centres the antialiased circle on the 1-pixel line drawn at
            // lineX.
            painter->drawEllipse(QPointF(lineX + 0.5, row.center().y() + 0.5), radius, radius);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        // Text starts px(20) in, clear of the line and marker, except for kind 9, which starts at
        // the row's edge.
        const QRect textArea = row.adjusted(kind == 9 ? 0 : scale.px(20), 0, 0, 0);
        const QFont font = kind == 8 ? list_->secondFont() : list_->font();
        painter->setFont(font);
        painter->setPen(textColorOfKind(kind));
        const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           textArea.width());
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A row height of 0 or less falls back to the default size hint.
        if (list_->rowHeight() > 0)
            return {option.rect.width(), list_->rowHeight()};
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    CSuperListCtrl* list_;
};

}  // namespace

CSuperListCtrl::CSuperListCtrl(QWidget* parent) : QListWidget(parent), scale_(skinScaleFor(parent))
{
    secondFont_ = font();
    rowHeight_ = QFontMetrics(font()).height() + scale_.py(8);
    setItemDelegate(new TimelineDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setBackgroundColor(skinColor(palette::kLightBackground));
}

int CSuperListCtrl::insertTimelineItem(int position, const QString& text, int kind)
{
    // Example: with 4 rows, position -3 inserts at 0 and position 99 appends at 4.
    const int row = std::clamp(position, 0, count());
    auto* item = new QListWidgetItem(text);
    item->setData(kTimelineKindRole, kind);
    insertItem(row, item);
    return row;
}

int CSuperListCtrl::kindAt(int row) const
{
    const QListWidgetItem* found = item(row);
    return found ? found->data(kTimelineKindRole).toInt() : -1;
}

QString CSuperListCtrl::textAt(int row) const
{
    const QListWidgetItem* found = item(row);
    return found ? found->text() : QString();
}

void CSuperListCtrl::setSecondFont(const QFont& font)
{
    secondFont_ = font;
    viewport()->update();
}

void CSuperListCtrl::setRowHeight(int height)
{
    rowHeight_ = height;
    // doItemsLayout makes the view ask sizeHint again, so the new height applies to rows that
    // already exist.
    doItemsLayout();
}

void CSuperListCtrl::setBackgroundColor(const QColor& color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, color);
    colors.setColor(QPalette::Window, color);
    setPalette(colors);
}

}  // namespace vt::ui
