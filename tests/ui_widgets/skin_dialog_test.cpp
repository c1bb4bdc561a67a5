/*
 * Checks CSkinDialog as a real window: where its caption buttons sit at pinned scales, what their
 * clicks emit, and the colours each background style paints. It also checks the rounded-corner
 * mask, dragging by the body, and the conversion of dialog units. It further checks CMemoryDC's
 * sizing and its exception when a surface can't be made, and CLayerDlg covering its owner. Where a
 * test pins the scale, the ScaleOverride is declared before the dialog, so the dialog is destroyed
 * before the scale is released.
 */
#include "ui/widgets/skin_dialog.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/ui_widgets/qt_test_app.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/layer_dlg.h"
#include "ui/widgets/memory_dc.h"
#include "ui/widgets/plk_exception.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"

using namespace vt::ui;

namespace {

class SkinDialog : public testing::Test {
protected:
    void SetUp() override { vt::test::qtApp(); }
};

// The three caption buttons of the main window, for dialogs that need all of them.
constexpr uint32_t kMainSet = kCaptionClose | kCaptionMinimize | kCaptionAbout;

}  // namespace

TEST_F(SkinDialog, CaptionButtonsTakeTheSizeAndPlaceOfTheScale)
{
    struct Case {
        double scale;
        int width;
        int closeX, closeY, side, minimizeX, aboutX;
    };
    // At scale 1 and width 600 the close button's right and top margins are 600 - 573 - 16 = 11
    // and 11; the minimise button sits 25 to its left and the about button 40 further. At 1.5 the
    // steps become 37 and 60 and the margins 16, each truncated from 37.5 and 16.5.
    const Case cases[] = {
        {1.0, 600, 573, 11, 16, 548, 508},
        {1.5, 900, 866, 16, 18, 829, 769},  // class 1: 18-pixel buttons
        {3.0, 1800, 1743, 33, 24, 1668, 1548},  // class 4: the class-2 icons
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // The override lasts one iteration, so each dialog is built under its own pinned scale.
        vt::test::ScaleOverride pin(c.scale);
        CSkinDialog dialog(102, kStyleMain, kMainSet);
        dialog.resize(c.width, 300);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_DOUBLE_EQ(dialog.xScale(), c.scale);
        CImageButton* close = dialog.captionButton(kCaptionClose);
        CImageButton* minimize = dialog.captionButton(kCaptionMinimize);
        CImageButton* about = dialog.captionButton(kCaptionAbout);
        ASSERT_TRUE(close && minimize && about);
        EXPECT_EQ(close->geometry(), QRect(c.closeX, c.closeY, c.side, c.side));
        EXPECT_EQ(minimize->x(), c.minimizeX);
        EXPECT_EQ(about->x(), c.aboutX);
        // Three state images, one for each icon that the caption button spec lists.
        EXPECT_EQ(close->stateImageCount(), 3);
        EXPECT_EQ(close->commandId(), kCommandCancel);
        EXPECT_EQ(minimize->commandId(), kCommandMinimize);
        EXPECT_EQ(about->commandId(), kCommandAbout);
        // A button whose bit is absent from the mask is not created, so the lookup gives nullptr.
        EXPECT_EQ(dialog.captionButton(kCaptionCloseSmall), nullptr);
    }
}

TEST_F(SkinDialog, CaptionCommandsRejectMinimiseAndReachTheOwner)
{
    CSkinDialog dialog(102, kStyleMain, kMainSet);
    dialog.resize(600, 375);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy commands(&dialog, &CSkinDialog::commandTriggered);
    QSignalSpy rejected(&dialog, &QDialog::rejected);

    // About leaves the dialog open, minimise minimises it, and close rejects and hides it; each
    // click emits commandTriggered with the button's command id in click order.
    QTest::mouseClick(dialog.captionButton(kCaptionAbout), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.captionButton(kCaptionMinimize), Qt::LeftButton);
    EXPECT_TRUE(dialog.isMinimized());
    dialog.showNormal();
    QTest::mouseClick(dialog.captionButton(kCaptionClose), Qt::LeftButton);
    ASSERT_EQ(commands.count(), 3);
    EXPECT_EQ(commands[0][0].toInt(), kCommandAbout);
    EXPECT_EQ(commands[1][0].toInt(), kCommandMinimize);
    EXPECT_EQ(commands[2][0].toInt(), kCommandCancel);
    // Only the close button leads to rejected, exactly once.
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SkinDialog, BackgroundStylesPaintTheirColoursAndTheOutline)
{
    struct Case {
        int style;
        QPoint point;
        uint32_t color;
    };
    // With the scale at 1, the main style's blue band covers columns up to 170 and the light
    // background starts at 171. That width of 171 matches 114 dialog units. The outline is a
    // 1-pixel frame, checked on the left, right and bottom edges of the 600 by 375 dialog.
    const Case cases[] = {
        {kStyleMain, {20, 200}, palette::kBrandBlue},      // the band at the left
        {kStyleMain, {170, 200}, palette::kBrandBlue},     // its last column
        {kStyleMain, {171, 200}, palette::kLightBackground},
        {kStyleMain, {0, 200}, palette::kOutline},         // the 1-pixel frame
        {kStyleMain, {599, 200}, palette::kOutline},
        {kStyleMain, {300, 374}, palette::kOutline},
        {kStyleLogin, {300, 200}, palette::kLightBackground},
        {kStylePrompt, {300, 200}, palette::kWhite},
        {kStyleUpgrade, {300, 0}, palette::kOutline},
        {kStyleWhite, {300, 200}, palette::kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " at " << c.point.x() << "," << c.point.y());
        vt::test::ScaleOverride pin(1.0);
        CSkinDialog dialog(1, c.style, 0);
        dialog.resize(600, 375);
        // The dialog is never shown; grab paints it at the size set by resize.
        const QImage image = vt::test::grabImage(dialog);
        // The tolerance is 0, so each colour must equal the skin's value exactly; a failure prints
        // the pixel in hex.
        EXPECT_TRUE(vt::test::sameColor(image.pixel(c.point), c.color)) << std::hex << image.pixel(c.point);
    }
    // Style 1 has the wave banner at the top: blue, not the light background.
    vt::test::ScaleOverride pin(1.0);
    CSkinDialog login(220, kStyleLogin, kCaptionCloseLight | kCaptionIcon);
    login.resize(600, 375);
    // The banner spans the full width and is 101 pixels high at scale 1.
    EXPECT_EQ(login.waveBanner().size(), QSize(600, 101));
    const QImage image = vt::test::grabImage(login);
    const QColor top(image.pixel(300, 20));
    // Blue above 200 with red below 100 tells the banner apart from the light background.
    EXPECT_GT(top.blue(), 200);
    EXPECT_LT(top.red(), 100);
}

TEST_F(SkinDialog, WindowIsClippedToARoundedRectangle)
{
    vt::test::ScaleOverride pin(1.0);
    CSkinDialog dialog(406, kStylePrompt, kCaptionCloseSmall);
    dialog.resize(300, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRegion mask = dialog.mask();
    // Both corner pixels fall outside the mask while pixels 3 along an edge fall inside, so the
    // rounding cuts at most 3 pixels along each edge.
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(299, 99)));
    EXPECT_TRUE(mask.contains(QPoint(3, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, 3)));
    EXPECT_TRUE(mask.contains(QPoint(150, 50)));
    dialog.resize(500, 200);  // follows the size
    // Resizing rebuilds the mask to the new size. The small close button keeps 8-pixel margins
    // from the right and top edges: x = 500 - 8 - 9 = 483.
    EXPECT_TRUE(dialog.mask().contains(QPoint(450, 150)));
    EXPECT_EQ(dialog.captionButton(kCaptionCloseSmall)->geometry(), QRect(500 - 8 - 9, 8, 9, 9));
}

TEST_F(SkinDialog, OnlyLoginAndMainWindowsMoveWhenTheBodyIsDragged)
{
    struct Case {
        int style;
        bool moves;
    };
    // Only the login and main styles follow the pointer; the other three stay put.
    for (const Case c : {Case{kStyleLogin, true}, Case{kStyleMain, true}, Case{kStylePrompt, false},
                         Case{kStyleUpgrade, false}, Case{kStyleWhite, false}}) {
        SCOPED_TRACE(c.style);
        CSkinDialog dialog(1, c.style, 0);
        dialog.setGeometry(100, 100, 400, 300);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.draggableByBody(), c.moves);
        const QPoint before = dialog.pos();
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(200, 150));
        // Built by hand so the move reports the left button held, with global coordinates mapped
        // from the dialog.
        QMouseEvent move(QEvent::MouseMove, QPointF(240, 170), dialog.mapToGlobal(QPointF(240, 170)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(240, 170));
        EXPECT_EQ(dialog.pos() != before, c.moves) << dialog.pos().x() << "," << dialog.pos().y();
        if (c.moves) {
            // A dialog that moves shifts by exactly the pointer's offset from the press, (40, 20).
            EXPECT_EQ(dialog.pos(), before + QPoint(40, 20));
        }
    }
}

TEST_F(SkinDialog, DialogUnitsBecomePixelsOfTheScale)
{
    vt::test::ScaleOverride pin(1.5);
    CSkinDialog dialog(102, kStyleMain, 0);
    // At 1.5, 400 by 231 dialog units become 900 by 563.
    EXPECT_EQ(dialog.dialogSize(400, 231), QSize(900, 563));
    // The rect's width is 257 while px of the 171-pixel band gives 256, so a rect from dialog
    // units is not px applied to the pixel width at scale 1.
    EXPECT_EQ(dialog.dialogRect(0, 94, 114, 29), QRect(0, 229, 257, 71));
    // px truncates 171 × 1.5 = 256.5 to 256.
    EXPECT_EQ(dialog.px(171), 256);
}

TEST_F(SkinDialog, MemorySurfaceThrowsWhenItCannotBeMade)
{
    CMemoryDC surface;
    // Update makes a surface of the given size; ensure returns false when the size already matches
    // and true when it differs.
    surface.Update(QSize(40, 30));
    EXPECT_TRUE(surface.isValid());
    EXPECT_FALSE(surface.ensure(QSize(40, 30)));
    EXPECT_TRUE(surface.ensure(QSize(41, 30)));
    surface.Update(QSize(0, 0));  // empty: no surface, not a failure
    EXPECT_FALSE(surface.isValid());
    try {
        // 100000 by 100000 pixels can't be allocated, so Update throws CPlkException with the
        // out-of-memory code and its own name; reaching FAIL means nothing was thrown.
        surface.Update(QSize(100000, 100000));
        FAIL() << "no exception";
    } catch (const CPlkException& error) {
        EXPECT_EQ(error.code(), kEOutOfMemory);
        EXPECT_EQ(error.function(), "CMemoryDC::Update");
    }
}

TEST_F(SkinDialog, OverlayCoversTheOwnerWhenShownAndFollowsItsSize)
{
    CSkinDialog owner(102, kStyleMain, kMainSet);
    owner.resize(600, 375);
    // The overlay stays hidden when created, even after its owner is shown.
    CLayerDlg layer(&owner);
    EXPECT_FALSE(layer.isVisible());
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    layer.show();
    // Once shown, it fills the owner from (0, 0) and follows the owner's resize.
    EXPECT_EQ(layer.geometry(), owner.rect());
    owner.resize(700, 400);
    EXPECT_EQ(layer.geometry(), QRect(0, 0, 700, 400));
    // Dimmed: the light background under the overlay is darker than without it.
    const QColor dimmed(vt::test::grabImage(owner).pixel(400, 300));
    // A red channel between 100 and 180 at (400, 300) means the light background is darkened, but
    // not to black.
    EXPECT_LT(dimmed.red(), 180);
    EXPECT_GT(dimmed.red(), 100);
    // Like its owner, the overlay's mask leaves out the top-left corner.
    EXPECT_FALSE(layer.mask().contains(QPoint(0, 0)));
}
