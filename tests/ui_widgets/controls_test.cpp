// The smaller skinned controls: tick box, link, labels, progress bar,
// timeline list, spinner, read-only notes and the balloon hint.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/ui_widgets/qt_test_app.h"
#include "ui/widgets/cus_tooltip.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/rich_edit_hide_cursor.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/super_list.h"
#include "ui/widgets/vcenter_static.h"

using namespace vt::ui;

namespace {

// The window fills its background with red, so any pixel a child leaves unpainted reads as pure
// red in a grab.
class Controls : public testing::Test {
protected:
    void SetUp() override
    {
        vt::test::qtApp();
        window_.resize(400, 300);
        QPalette colors = window_.palette();
        colors.setColor(QPalette::Window, Qt::red);
        window_.setPalette(colors);
        window_.setAutoFillBackground(true);
    }
    vt::test::WithQtApp app_;
    QWidget window_;
};

// Counts the pixels that `sameColor` accepts as matching `rgb` within `tolerance`.
int countColor(const QImage& image, uint32_t rgb, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += vt::test::sameColor(image.pixel(x, y), rgb, tolerance) ? 1 : 0;
    return count;
}

}  // namespace

// The 20x20 box has its outline at the corner and white inside; unchecked, no brand-blue pixel may
// appear. Once checked, more than five blue pixels must appear, and the tick's corner point is
// checked with a wider tolerance of 60.
TEST_F(Controls, TickBoxTogglesOnClickAndDrawsTheTickOnlyWhenChecked)
{
    auto* box = new CCustomCheckbox(&window_);
    box->setGeometry(10, 10, 20, 20);
    QSignalSpy clicked(box, &QAbstractButton::clicked);
    QImage image = vt::test::grabImage(*box);
    EXPECT_TRUE(vt::test::sameColor(image.pixel(0, 0), palette::kOutline));
    EXPECT_TRUE(vt::test::sameColor(image.pixel(10, 4), palette::kWhite));
    EXPECT_EQ(countColor(image, palette::kBrandBlue, 30), 0);

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(clicked.count(), 1);  // the click still reaches the owner
    image = vt::test::grabImage(*box);
    EXPECT_GT(countColor(image, palette::kBrandBlue, 30), 5);
    EXPECT_TRUE(vt::test::sameColor(image.pixel(8, 12), palette::kBrandBlue, 60));  // the tick's corner point

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    // The pointing-hand cursor is expected on the box.
    EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Controls, LinkSizesToItsTextAndActivates)
{
    // Fixes the scale at 1.0 so the expected sizes below are plain font metrics.
    vt::test::ScaleOverride pin(1.0);
    auto* link = new CHyperlink(&window_);
    link->setOpensAddress(false);
    link->setText(QStringLiteral("Privacy Policy"));
    link->setAddress(QStringLiteral("https://policy.example/policy.html?lang=zh"));
    link->setGeometry(100, 100, 200, 60);
    // The link's width becomes the text advance and its height the font height plus 12, re-centred
    // inside the old 200x60 rectangle. With a 16-pixel font, for example, it is 28 high and its
    // top is 100 + (60 - 28) / 2 = 116.
    link->sizeToContent(true, true);
    const QFontMetrics metrics(window_.font());
    const int height = metrics.height() + 12;
    EXPECT_EQ(link->height(), height);
    EXPECT_EQ(link->width(), metrics.horizontalAdvance(QStringLiteral("Privacy Policy")));
    EXPECT_EQ(link->y(), 100 + (60 - height) / 2);
    EXPECT_EQ(link->x(), 100 + (200 - link->width()) / 2);

    QSignalSpy activated(link, &CHyperlink::activated);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("https://policy.example/policy.html?lang=zh"));
    // The first activation marks the link as visited.
    EXPECT_TRUE(link->visited());
    // Return activates the link as a second path besides the mouse, and the URL is emitted again.
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(activated.count(), 2);
}

// The 200x100 label centres its text rectangle near y 50, whether the text is one line or wraps to
// two. Text too tall for the label starts at the top instead (top 0). Both overflowing and empty
// text must still paint.
TEST_F(Controls, CentredLabelCentresWrappedTextAndKeepsLongTextAtTheTop)
{
    auto* label = new CVCenterStatic(&window_);
    label->setGeometry(0, 0, 200, 100);
    label->setText(QStringLiteral("One short line"));
    const QRect one = label->textRect();
    EXPECT_NEAR(one.center().y(), 50, 2);
    // Two 40-character words with one blank cannot share one 200-pixel line, so the text wraps.
    label->setText(QString(40, QChar('w')) + QStringLiteral(" ") + QString(40, QChar('w')));
    const QRect two = label->textRect();
    EXPECT_GT(two.height(), one.height());  // wrapped
    EXPECT_NEAR(two.center().y(), 50, 2);
    // Replacing each 'x' with "word " gives 2000 words, far taller than 100 pixels.
    label->setText(QString(2000, QChar('x')).replace(QLatin1Char('x'), QStringLiteral("word ")));
    EXPECT_EQ(label->textRect().top(), 0);
    EXPECT_FALSE(label->grab().isNull());
    label->setText(QString());
    EXPECT_FALSE(label->grab().isNull());
}

// Both gradient ends are blue, so the fill compares exactly. At 50 of 0..100, x 50 lies in the
// blue fill and x 150 on the white track. Positions 101 and -1, and the empty range 7..7, must
// leave the whole bar unpainted, so the parent's red shows through.
TEST_F(Controls, ProgressBarPaintsNothingOutsideItsRange)
{
    auto* bar = new CGradientProgressCtrl(&window_);
    bar->setGeometry(0, 0, 200, 10);
    bar->setRadius(5);
    bar->setTrackColor(QColor(Qt::white));
    bar->setGradientColors(QColor(Qt::blue), QColor(Qt::blue));
    bar->setRange(0, 100);
    bar->setPos(50);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QImage image = vt::test::grabImage(window_);
    EXPECT_EQ(QColor(image.pixel(50, 5)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(150, 5)), QColor(Qt::white));

    for (int position : {101, -1}) {
        bar->setPos(position);
        image = vt::test::grabImage(window_);
        EXPECT_EQ(QColor(image.pixel(50, 5)), QColor(Qt::red));  // the parent shows through
        EXPECT_EQ(QColor(image.pixel(150, 5)), QColor(Qt::red));
    }
    bar->setRange(7, 7);
    bar->setPos(7);
    EXPECT_EQ(QColor(vt::test::grabImage(window_).pixel(150, 5)), QColor(Qt::red));
}

// Kinds -1 to 10 are appended first, making 12 rows. Inserting at 0 returns 0; index 999 lands at
// the end and returns count - 1; an empty text is inserted at 1. After that, row 0 is kind 9, row
// 1 is kind 4 and the last row is kind 6. `kindAt` outside the rows returns -1.
TEST_F(Controls, TimelineKeepsRowsWithTheirKindsAndDrawsEveryKind)
{
    vt::test::ScaleOverride pin(1.0);
    auto* list = new CSuperListCtrl(&window_);
    list->setGeometry(0, 0, 300, 280);
    for (int kind = -1; kind <= 10; ++kind)
        list->insertTimelineItem(list->count(), QStringLiteral("row of kind %1").arg(kind), kind);
    EXPECT_EQ(list->insertTimelineItem(0, QStringLiteral("2024-05-01"), 9), 0);
    const int last = list->insertTimelineItem(999, QString(3000, QChar('x')), 6);
    EXPECT_EQ(last, list->count() - 1);
    EXPECT_EQ(list->insertTimelineItem(1, QString(), 4), 1);
    EXPECT_EQ(list->kindAt(0), 9);
    EXPECT_EQ(list->textAt(0), QStringLiteral("2024-05-01"));
    EXPECT_EQ(list->kindAt(list->count() - 1), 6);
    EXPECT_EQ(list->kindAt(1000), -1);

    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    const QImage image = vt::test::grabImage(*list);
    // Rows are painted on the light background, with the timeline line at x = 5.
    EXPECT_TRUE(vt::test::sameColor(image.pixel(200, list->rowHeight() / 2), palette::kLightBackground));
    EXPECT_EQ(list->kindAt(1), 4);
    EXPECT_TRUE(vt::test::sameColor(image.pixel(5, list->rowHeight() + list->rowHeight() / 2), palette::kOutline));
    // Among all the kinds drawn, some pixels are red and some green.
    EXPECT_GT(countColor(image, palette::kRed, 30), 0);
    EXPECT_GT(countColor(image, palette::kGreen, 30), 0);
}

// Two ticks give 30 degrees, so each tick turns 15. A missing image file makes `setImageFile`
// return false. The pixel at (26, 26), the middle of the 52x52 control, must then show the
// background colour.
TEST_F(Controls, SpinnerTurnsPerTickAndCopesWithoutItsImage)
{
    auto* spinner = new CRotateStatic(&window_);
    spinner->setGeometry(0, 0, 52, 52);
    EXPECT_TRUE(spinner->setImageFile(QStringLiteral("loadingsso.png")));
    EXPECT_EQ(spinner->imageSize(), QSize(32, 32));
    spinner->advance();
    spinner->advance();
    EXPECT_EQ(spinner->angle(), 30);
    spinner->start();
    EXPECT_TRUE(spinner->isRunning());
    spinner->stop();
    EXPECT_FALSE(spinner->setImageFile(QStringLiteral("no-such-image.png")));
    spinner->setBackgroundColor(QColor(Qt::green));
    EXPECT_EQ(QColor(vt::test::grabImage(*spinner).pixel(26, 26)), QColor(Qt::green));
}

// The caret width is 0 before and after a click. Typed keys leave the text unchanged.
TEST_F(Controls, NotesAreReadOnlyWithoutACaret)
{
    auto* notes = new CRichEditHideCursor(&window_);
    notes->setGeometry(0, 0, 200, 100);
    notes->setPlainText(QStringLiteral("The bundle holds logs and settings."));
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_EQ(notes->cursorWidth(), 0);
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(notes->cursorWidth(), 0);
    QTest::keyClicks(notes, QStringLiteral("typed"));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("The bundle holds logs and settings."));
}

// The tip is at (500, 400). Text wraps to 222 pixels in a 13-pixel font; the hint is 25 wider and
// 28 taller than the text, the label sits at (12, 9), and the hint's bottom centre is at the tip.
TEST_F(Controls, HintWrapsItsTextAndPointsItsApexAtTheTip)
{
    vt::test::ScaleOverride pin(1.0);
    const QString text = QStringLiteral(
        "The connection to the gateway was lost. The client tries again in a few seconds; nothing needs to be done.");
    CCusToolTip hint(text, QPoint(500, 400), &window_);
    const QStringList lines = hint.wrappedText().split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(QString()), text);  // nothing lost, blanks start the next lines
    const QFontMetrics metrics(hint.label()->font());
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 222) << line.toStdString();
    EXPECT_FALSE(hint.wrappedText().endsWith(QLatin1Char('\n')));
    EXPECT_EQ(hint.label()->font().pixelSize(), 13);

    // `QFontMetrics::size` treats the newlines as line breaks, so this is the size of the whole
    // wrapped block.
    const QSize text_size = metrics.size(0, hint.wrappedText());
    EXPECT_EQ(hint.width(), text_size.width() + 25);
    EXPECT_EQ(hint.height(), text_size.height() + 28);
    EXPECT_EQ(hint.label()->pos(), QPoint(12, 9));
    // For a hint 200 wide and 60 high, for example, the position is (400, 340).
    EXPECT_EQ(hint.pos(), QPoint(500 - hint.width() / 2, 400 - hint.height()));
    // The region: the body's corners are cut, the pointer reaches down to the apex.
    const QRegion& region = hint.windowRegion();
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(hint.width() / 2, hint.height() - 2)));
    EXPECT_FALSE(region.contains(QPoint(2, hint.height() - 2)));
    const QImage image = vt::test::grabImage(hint);
    // The top middle pixel is the outline, and a point 4 in from the left at mid-height is the
    // white body.
    EXPECT_TRUE(vt::test::sameColor(image.pixel(hint.width() / 2, 0), palette::kOutline));
    EXPECT_TRUE(vt::test::sameColor(image.pixel(4, hint.height() / 2), palette::kWhite));
}

// A 60-character word is wider than 222 and, with the text after it, stays on one line, so the
// hint grows wider than 222. Empty text still paints, and Chinese text wraps.
TEST_F(Controls, HintKeepsALongWordOnOneLineAndCopesWithEmptyText)
{
    vt::test::ScaleOverride pin(1.0);
    const QString word(60, QChar('W'));
    CCusToolTip hint(word + QStringLiteral(" and more"), QPoint(300, 300), &window_);
    EXPECT_EQ(hint.wrappedText(), word + QStringLiteral(" and more"));
    EXPECT_GT(hint.width(), 222);

    CCusToolTip empty(QString(), QPoint(10, 10), &window_);
    EXPECT_TRUE(empty.wrappedText().isEmpty());
    EXPECT_FALSE(empty.grab().isNull());
    CCusToolTip chinese(QString(80, QChar(0x8FDE)), QPoint(300, 300), &window_);
    EXPECT_GT(chinese.wrappedText().count(QLatin1Char('\n')), 0);
}
