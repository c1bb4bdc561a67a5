/*
 * Shows one clickable button per name in a vertically scrolling list, and swaps that list for a
 * turning spinner and a caption while waiting. The buttons live on a content widget the scroll
 * area holds at a fixed size, while the spinner and caption are children of the scroll area
 * itself. setEntries rebuilds the buttons, setWaiting swaps which widgets are visible, and
 * resizeEvent follows size changes. Each of them ends in layoutEntries, the only place that sets
 * any geometry.
 */
#include "ui/login/sub_team.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrVerifying = 1154;  // the caption's own number; "Verifying..." without a text
constexpr int kRowHeight = 36;
constexpr int kRowGap = 15;

QString verifyingText()
{
    // An empty prompt string falls back to the built-in English caption.
    const std::string text = promptString(kStrVerifying);
    return text.empty() ? QStringLiteral("Verifying...") : QString::fromStdString(text);
}

}  // namespace

CDlgSubTeam::CDlgSubTeam(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), spinner_(nullptr), caption_(nullptr)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps the size layoutEntries gives it, so the vertical scroll bar appears once
    // the rows are taller than the viewport.
    setWidgetResizable(false);
    setWidget(content_);
    // The window's background shows through the list.
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    setAccessibleName(QStringLiteral("Organisations"));
    spinner_ = new CRotateStatic(this);
    spinner_->setObjectName(QStringLiteral("1153"));
    spinner_->setAccessibleName(QStringLiteral("Waiting"));
    spinner_->setBackgroundColor(skinColor(0xFFFFFF));
    const SkinScale scale = skinScaleFor(this);
    spinner_->setImageFile(QStringLiteral("loadingsso%1.png")
                               .arg(QString::fromLatin1(densitySuffix(scale.density()).data(),
                                                        static_cast<int>(densitySuffix(scale.density()).size()))));
    spinner_->hide();
    caption_ = new QLabel(verifyingText(), this);
    caption_->setObjectName(QStringLiteral("1154"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->hide();
}

void CDlgSubTeam::setEntries(const QStringList& names)
{
    // deleteLater rather than delete, so a button whose click led here is not destroyed while its
    // signal is still being delivered.
    for (CImageButton* button : entries_)
        button->deleteLater();
    entries_.clear();
    // For example, 150 names give 101 buttons with commands 10000 to 10100.
    const int count = std::min<int>(static_cast<int>(names.size()), kMaxEntries);
    for (int i = 0; i < count; ++i) {
        auto* button = new CImageButton(names.at(i), content_, kFirstCommand + i);
        button->setAccessibleName(names.at(i));
        button->setFont(font());  // the window's, which grows with the skin scale
        button->setStateColors(skinColor(0xF5FAFF), skinColor(0xE7F3FF), skinColor(0xE7F3FF), skinColor(0xF5FAFF));
        button->setOutlineColor(skinColor(0xD4DFEB));
        button->setTextColor(skinColor(0x354052));
        button->setHandCursor(true);
        connect(button, &QPushButton::clicked, this, [this, i] {
            // A click that arrives after the entries were cleared, before the old button is gone,
            // finds entries_ empty and is not reported.
            if (!entries_.empty())
                emit chosen(i);
        });
        button->show();
        entries_.push_back(button);
    }
    layoutEntries();
}

void CDlgSubTeam::setEntriesEnabled(bool enabled)
{
    for (CImageButton* button : entries_)
        button->setEnabled(enabled);
}

void CDlgSubTeam::setPressed(int index)
{
    for (size_t i = 0; i < entries_.size(); ++i)
        entries_[i]->setForcePressed(static_cast<int>(i) == index);
}

void CDlgSubTeam::setWaiting(bool waiting)
{
    // A repeated call does not restart the spinner or move the scroll position.
    if (waiting_ == waiting)
        return;
    waiting_ = waiting;
    for (CImageButton* button : entries_)
        button->setVisible(!waiting);
    spinner_->setVisible(waiting);
    caption_->setVisible(waiting);
    if (waiting) {
        // Hidden buttons still count toward the content height, so the list is reset to its top
        // for when the entries reappear.
        verticalScrollBar()->setValue(0);
        spinner_->start(180);
    } else {
        spinner_->stop();
    }
    layoutEntries();
}

void CDlgSubTeam::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutEntries();
}

void CDlgSubTeam::layoutEntries()
{
    const SkinScale scale = skinScaleFor(this);
    const int width = viewport()->width();
    // Each entry advances y by row + gap, so three entries end at y = 3 × (row + gap).
    const int row = scale.py(kRowHeight);
    const int gap = scale.py(kRowGap);
    int y = 0;
    for (CImageButton* button : entries_) {
        button->setGeometry(0, y, width, row);
        // The whole name as a tooltip where the button cuts it.
        const bool cut = QFontMetrics(button->font()).horizontalAdvance(button->text()) > width - scale.px(16);
        button->setToolTip(cut ? button->text() : QString());
        y += row + gap;
    }
    // With no entries y stays 0, and the content is kept at least 1 pixel high.
    content_->resize(width, std::max(y, 1));
    // Until the spinner has an image size, a scaled 32 × 32 box is used.
    const QSize spin = spinner_->imageSize().isEmpty() ? QSize(scale.px(32), scale.py(32)) : spinner_->imageSize();
    // Centred on the scroll area's own width, not the viewport's, 20 scaled pixels from the top.
    spinner_->setGeometry((this->width() - spin.width()) / 2, scale.py(20), spin.width(), spin.height());
    // The caption spans the full width, 8 scaled pixels below the spinner's bottom edge.
    caption_->setGeometry(0, spinner_->geometry().bottom() + scale.py(8), this->width(), scale.py(20));
}

}  // namespace vt::ui
