/*
 * Tests `CImageButton` and its animated subclass on a panel painted solid red, so that any part
 * the button leaves transparent reads as red. Pixels are sampled from grabs of the whole panel
 * near the button's left edge, showing the button as composited over its parent. The tests cover
 * state colours and state images across normal, hover, pressed and disabled, icon loading by
 * number that throws `CPlkException`, mouse versus Space presses, badge, outline and underline
 * drawing, the 15-degree turn per tick, and painting with awkward texts and sizes.
 */
#include "ui/widgets/image_button.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/ui_widgets/qt_test_app.h"
#include "ui/widgets/image_button_anim.h"
#include "ui/widgets/plk_exception.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"

using namespace vt::ui;

namespace {

// A parent that paints itself solid red, so that a transparent button shows red.
class RedPanel : public QWidget {
protected:
    // Fills the whole panel red on every paint, so grabs show red wherever the button is
    // transparent.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::red);
    }
};

// An 8x8 image of one colour, used as a state image or an animation frame.
QImage solid(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

class ImageButton : public testing::Test {
protected:
    void SetUp() override
    {
        vt::test::qtApp();
        panel_.resize(200, 100);
    }
    // The panel's rendering inside the button, left of its centred text.
    QRgb centrePixel(CImageButton& button)
    {
        const QImage image = vt::test::grabImage(panel_);
        // The sample is 6 pixels in from the left edge, at vertical centre, away from the centred
        // text.
        return image.pixel(button.geometry().left() + 6, button.geometry().center().y());
    }
    vt::test::WithQtApp app_;
    RedPanel panel_;
};

}  // namespace

TEST_F(ImageButton, AddIconThrowsForAnUnknownNumberAndKeepsTheOthers)
{
    CImageButton button(&panel_, 2);
    button.AddIcon(138);
    button.AddIcon(139);
    // The exception must carry the expected code, the function name, a positive line, a file name
    // containing "image_button", and the expected number in its `what()` text.
    try {
        button.AddIcon(99999);
        FAIL() << "no exception";
    } catch (const CPlkException& error) {
        EXPECT_EQ(error.code(), kHrResourceNotFound);
        EXPECT_EQ(error.function(), "CImageButton::AddIcon");
        EXPECT_GT(error.line(), 0);
        EXPECT_NE(error.file().find("image_button"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("0x80070716"), std::string::npos);
    }
    // The failing `AddIcon` leaves the two icons already loaded.
    EXPECT_EQ(button.stateImageCount(), 2);
    EXPECT_THROW(button.replaceIcon(-1), CPlkException);
    // A valid `replaceIcon` keeps the count at 2 rather than adding an image.
    button.replaceIcon(140);
    EXPECT_EQ(button.stateImageCount(), 2);
}

TEST_F(ImageButton, StateColoursAndImagesFollowTheState)
{
    auto* button = new CImageButton(QStringLiteral("Go"), &panel_, 1);
    button->setGeometry(20, 20, 100, 40);
    const QColor transparent = skinColor(palette::kTransparent);
    // By the results below, the colours apply in the order normal, hover, pressed, disabled.
    button->setStateColors(QColor(Qt::blue), transparent, QColor(Qt::green), QColor(Qt::gray));
    panel_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));

    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::blue));

    // A hover colour of #FF00FF shows the parent's background when hovered.
    QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
    // `sendEvent` delivers the event synchronously, so the hover state is set before the checks.
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->currentState(), kStateHover);
    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->currentState(), kStateNormal);

    // The pressed colour shows without any mouse press.
    button->setForcePressed(true);
    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::green));
    button->setForcePressed(false);
    button->setEnabled(false);
    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::gray));

    // State images: the state's own, or the last when there are fewer.
    button->setEnabled(true);
    // With every colour transparent and no text, only the state images can colour the sample.
    button->setStateColors(transparent, transparent, transparent, transparent);
    button->setText(QString());
    button->addStateImage(solid(Qt::yellow));
    button->addStateImage(solid(Qt::cyan));
    // Normal state, the first image.
    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::yellow));
    button->setEnabled(false);  // state 3, two images: the second
    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::cyan));
    button->setUseStateImages(false);
    // With state images off, the parent's red shows through.
    EXPECT_EQ(QColor(centrePixel(*button)), QColor(Qt::red));
}

// Space does not click, while a mouse click does. The third constructor argument comes back from
// `commandId`.
TEST_F(ImageButton, SpaceDoesNotPressButTheMouseDoes)
{
    auto* button = new CImageButton(QStringLiteral("Connect"), &panel_, 1010);
    button->setGeometry(10, 10, 80, 30);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button->commandId(), 1010);
    EXPECT_FALSE(button->autoDefault());  // Enter reaches only the dialog's default button
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ImageButton, BadgeOutlineAndUnderlineAreDrawnWhereTheyBelong)
{
    auto* button = new CImageButton(&panel_, 1055);
    button->setGeometry(0, 0, 100, 40);
    button->setStateColors(QColor(Qt::white), QColor(Qt::white), QColor(Qt::white), QColor(Qt::white));
    button->setBadge(true, 6, 2, QColor(0xFF, 0xB4, 0x1F));
    button->setOutlineColor(QColor(Qt::black));
    panel_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
    QImage image = vt::test::grabImage(panel_);
    // The sample sits at the middle of a 6-pixel badge placed 2 pixels in from the top-right
    // corner: (95, 5). A tolerance of 40 allows for the comparison against the palette's orange.
    EXPECT_TRUE(vt::test::sameColor(image.pixel(100 - 2 - 3, 2 + 3), palette::kOrange, 40));
    EXPECT_EQ(QColor(image.pixel(0, 20)), QColor(Qt::black));  // outline at the left edge

    button->setUnderline(true, 3, QColor(Qt::blue));  // underline mode: no outline, a bar at the bottom
    image = vt::test::grabImage(panel_);
    // Row 38 lies inside a 3-pixel bar along the bottom of the 40-pixel button. The left edge is
    // now white, with no outline.
    EXPECT_EQ(QColor(image.pixel(50, 38)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(0, 20)), QColor(Qt::white));
}

TEST_F(ImageButton, AnimatedButtonTurnsFifteenDegreesPerTick)
{
    CImageButtonAnim button(&panel_, 1076);
    button.setGeometry(0, 0, 60, 24);
    button.setAnimImage(solid(Qt::blue), QSize(12, 12));
    EXPECT_EQ(button.angle(), 0);
    for (int i = 0; i < 25; ++i)
        button.advance();
    // The angle wraps at 360: 25 × 15 = 375, which is 15.
    EXPECT_EQ(button.angle(), 15);  // 375 degrees
    button.startAnimation();
    EXPECT_TRUE(button.isAnimating());
    button.stopAnimation();
    EXPECT_FALSE(button.isAnimating());
    EXPECT_FALSE(button.grab().isNull());
}

// Each text is drawn both single-line and multi-line: empty, 5000 characters, two lines, and 300
// CJK characters. Each grab must be non-null.
TEST_F(ImageButton, OverLongEmptyAndMultiLineTextsDrawWithoutTrouble)
{
    auto* button = new CImageButton(&panel_, 1);
    button->setGeometry(0, 0, 120, 30);
    button->setRounded(true, 8);
    button->setStateColors(QColor(Qt::white), QColor(Qt::white), QColor(Qt::white), QColor(Qt::white));
    for (const QString& text : {QString(), QString(5000, QChar('W')), QStringLiteral("two\nlines"),
                                QString(300, QChar(0x8FDE))}) {
        button->setText(text);
        button->setHoverText(text);
        for (bool singleLine : {true, false}) {
            button->setTextAlignment(Qt::AlignLeft, singleLine);
            EXPECT_FALSE(button->grab().isNull());
        }
    }
    button->resize(0, 0);
    // A 0x0 button has no expectation; the grab only has to return.
    button->grab();
}
