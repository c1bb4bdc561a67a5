/*
 * Checks the window-free functions behind the skin widgets. They cover density classes and the
 * file names they select, scaling by truncation, error-code wrapping, and caption button specs
 * with their right-to-left layout. They also cover button states, progress fill, the tick mark,
 * the hint balloon layout, font choice and dialog units. Most tests are tables with SCOPED_TRACE
 * naming the failing row. Several expected numbers recur in skin_dialog_test, where the same
 * layouts are checked on real windows.
 */
#include "ui/widgets/skin_metrics.h"

#include <gtest/gtest.h>

using namespace vt::ui;

TEST(DensityClass, FollowsTheScaleBoundariesAndNamesFilesBySuffix)
{
    struct Case {
        double scale;
        int density;
        const char* spinner;
        const char* banner;
    };
    // Class boundaries fall at 1.4, 1.9, 2.4 and 2.9: 1.3999 stays class 0, and any scale from 2.9
    // up, 4.5 included, is class 4. The spinner and banner use different suffixes for one class,
    // such as 15 and 15x for class 1.
    const Case cases[] = {
        {0.75, 0, "loadingsso.png", "wavetop-dv.png"},
        {1.0, 0, "loadingsso.png", "wavetop-dv.png"},
        {1.25, 0, "loadingsso.png", "wavetop-dv.png"},
        {1.3999, 0, "loadingsso.png", "wavetop-dv.png"},
        {1.4, 1, "loadingsso15.png", "wavetop-dv15x.png"},
        {1.5, 1, "loadingsso15.png", "wavetop-dv15x.png"},
        {1.75, 1, "loadingsso15.png", "wavetop-dv15x.png"},
        {1.9, 2, "loadingsso2x.png", "wavetop-dv2x.png"},
        {2.0, 2, "loadingsso2x.png", "wavetop-dv2x.png"},
        {2.4, 3, "loadingsso25.png", "wavetop-dv25x.png"},
        {2.5, 3, "loadingsso25.png", "wavetop-dv25x.png"},
        {2.9, 4, "loadingsso3x.png", "wavetop-dv3x.png"},
        {3.0, 4, "loadingsso3x.png", "wavetop-dv3x.png"},
        {4.5, 4, "loadingsso3x.png", "wavetop-dv3x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(densityClass(c.scale), c.density);
        EXPECT_EQ(densityFileName("loadingsso", c.density), c.spinner);
        // A name with or without .png gives the same file name.
        EXPECT_EQ(densityFileName("loadingsso.png", c.density), c.spinner);
        EXPECT_EQ(waveBannerFileName(c.density), c.banner);
    }
    EXPECT_EQ(densitySuffix(-1), "");  // out-of-range classes are clamped
    EXPECT_EQ(densitySuffix(9), "3x");
}

TEST(Scale, ComesFromDpiAndScalesConstantsByTruncation)
{
    // Each axis has its own DPI, so the x and y scales can differ.
    const Scale scale = scaleFromDpi(144, 120);
    EXPECT_DOUBLE_EQ(scale.x, 1.5);
    EXPECT_DOUBLE_EQ(scale.y, 1.25);
    EXPECT_EQ(scaled(171, 1.0), 171);
    EXPECT_EQ(scaled(171, 1.5), 256);  // 256.5
    EXPECT_EQ(scaled(101, 1.25), 126);  // 126.25
    EXPECT_EQ(scaled(25, 1.75), 43);   // 43.75
}

TEST(HresultFromWin32, KeepsZeroAndNegativeAndWrapsTheRest)
{
    // Zero and negatives pass through unchanged; a positive value keeps its low 16 bits with
    // 0x8007 above them, so 1814 = 0x716 becomes 0x80070716.
    EXPECT_EQ(hresultFromWin32(0), 0);
    EXPECT_EQ(hresultFromWin32(-5), -5);
    EXPECT_EQ(static_cast<uint32_t>(hresultFromWin32(5)), 0x80070005u);
    EXPECT_EQ(static_cast<uint32_t>(hresultFromWin32(1814)), 0x80070716u);
    EXPECT_EQ(static_cast<uint32_t>(hresultFromWin32(0x12345)), 0x80072345u);  // low 16 bits only
}

TEST(CaptionButtons, IconsAndSidesFollowTheDensityClass)
{
    struct Case {
        uint32_t bit;
        int style;
        int density;
        int command;
        std::array<int, 3> icons;
        int side;
    };
    // Icons and commands depend only on the bit and class; the side also depends on style. The
    // main close button is 16, 18 and then 24 from class 2, the prompt close is 16 and 22, and the
    // small close is 9, 10 and 12 in the rows given.
    const Case cases[] = {
        {kCaptionClose, kStyleMain, 0, 2, {138, 139, 140}, 16},
        {kCaptionClose, kStyleMain, 1, 2, {218, 220, 222}, 18},
        {kCaptionClose, kStyleMain, 2, 2, {219, 221, 223}, 24},
        {kCaptionClose, kStyleMain, 4, 2, {219, 221, 223}, 24},  // classes 3 and 4 use class 2
        {kCaptionMinimize, kStyleMain, 0, 46023, {132, 133, 134}, 16},
        {kCaptionMinimize, kStyleMain, 3, 46023, {233, 234, 236}, 24},
        {kCaptionAbout, kStyleMain, 1, 46024, {230, 231, 232}, 18},
        {kCaptionCloseLight, kStyleLogin, 0, 2, {250, 260, 270}, 16},
        {kCaptionCloseLight, kStyleLogin, 2, 2, {240, 241, 242}, 24},
        {kCaptionClose, kStylePrompt, 1, 2, {218, 220, 222}, 16},  // style 2: c = 1 for class 1
        {kCaptionClose, kStylePrompt, 2, 2, {219, 221, 223}, 22},  // and 1.4 from class 2
        {kCaptionCloseSmall, kStylePrompt, 0, 2, {408, 136, 414}, 9},
        {kCaptionCloseSmall, kStylePrompt, 2, 2, {409, 412, 415}, 12},
        {kCaptionCloseSmall, kStyleMain, 1, 2, {410, 413, 416}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bit " << c.bit << " style " << c.style << " class " << c.density);
        const auto spec = captionButtonSpec(c.bit, c.density);
        ASSERT_TRUE(spec.has_value());
        EXPECT_EQ(spec->command, c.command);
        EXPECT_EQ(spec->icons, c.icons);
        EXPECT_EQ(captionButtonSide(c.bit, c.style, c.density), c.side);
    }
    // The icon bit and an unknown bit such as 64 have no button spec.
    EXPECT_FALSE(captionButtonSpec(kCaptionIcon, 0).has_value());
    EXPECT_FALSE(captionButtonSpec(64, 0).has_value());
}

TEST(CaptionButtons, AreLaidOutRightToLeftWithTheStepsOfTheStyle)
{
    struct Expected {
        uint32_t bit;
        int x, y, side;
    };
    struct Case {
        const char* name;
        uint32_t mask;
        int style;
        int width;
        Scale scale;
        std::vector<Expected> buttons;
    };
    // Buttons come right to left from the close button, each x the previous x minus a step. At
    // scale 1 the main style steps 25 then 40 and the login style 25 and 25. Margins are 11 in the
    // main and login styles and 8 in the prompt style, scaled with truncation: 8 × 3 = 24 gives
    // 1200 - 24 - 12 = 1164.
    const Case cases[] = {
        {"main window at 100 %",
         kCaptionClose | kCaptionMinimize | kCaptionAbout,
         kStyleMain,
         600,
         {1.0, 1.0},
         {{kCaptionClose, 573, 11, 16}, {kCaptionMinimize, 548, 11, 16}, {kCaptionAbout, 508, 11, 16}}},
        {"main window at 150 %: 18-pixel buttons, steps scaled",
         kCaptionClose | kCaptionMinimize | kCaptionAbout,
         kStyleMain,
         900,
         {1.5, 1.5},
         {{kCaptionClose, 866, 16, 18}, {kCaptionMinimize, 829, 16, 18}, {kCaptionAbout, 769, 16, 18}}},
        {"minimise step is 25 outside style 0",
         kCaptionClose | kCaptionMinimize | kCaptionAbout,
         kStyleLogin,
         600,
         {1.0, 1.0},
         {{kCaptionClose, 573, 11, 16}, {kCaptionMinimize, 548, 11, 16}, {kCaptionAbout, 523, 11, 16}}},
        {"login window: second-look close and the icon bit",
         kCaptionCloseLight | kCaptionIcon,
         kStyleLogin,
         600,
         {1.0, 1.0},
         {{kCaptionCloseLight, 573, 11, 16}}},
        {"prompt: small close with the offsets of style 2",
         kCaptionCloseSmall | kCaptionIcon,
         kStylePrompt,
         400,
         {1.0, 1.0},
         {{kCaptionCloseSmall, 383, 8, 9}}},
        {"prompt at 300 %",
         kCaptionCloseSmall,
         kStylePrompt,
         1200,
         {3.0, 3.0},
         {{kCaptionCloseSmall, 1164, 24, 12}}},
        {"no buttons", 0, kStyleMain, 600, {1.0, 1.0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The icon bit gets no place, so masks carrying it yield only their buttons; an empty mask
        // yields an empty list.
        const auto places = layoutCaptionButtons(c.mask, c.style, c.width, c.scale);
        ASSERT_EQ(places.size(), c.buttons.size());
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].spec.bit, c.buttons[i].bit);
            EXPECT_EQ(places[i].x, c.buttons[i].x);
            EXPECT_EQ(places[i].y, c.buttons[i].y);
            EXPECT_EQ(places[i].side, c.buttons[i].side);
        }
    }
}

TEST(SkinDialogRules, OnlyLoginAndMainAreDraggedAndStyleTwoHasNoCaptionIcon)
{
    EXPECT_TRUE(draggableByDefault(kStyleMain));
    EXPECT_TRUE(draggableByDefault(kStyleLogin));
    EXPECT_FALSE(draggableByDefault(kStylePrompt));
    EXPECT_FALSE(draggableByDefault(kStyleUpgrade));
    EXPECT_FALSE(draggableByDefault(kStyleWhite));

    // The prompt style has no caption icon; at scale 1.5 the login icon sits at (10, 10) and is 31
    // by 28.
    EXPECT_FALSE(captionIconRect(kStylePrompt, {1, 1}).has_value());
    const auto icon = captionIconRect(kStyleLogin, {1.5, 1.5});
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->x, 10);
    EXPECT_EQ(icon->y, 10);
    EXPECT_EQ(icon->width, 31);
    EXPECT_EQ(icon->height, 28);
}

TEST(ButtonState, ForcedWinsThenDisabledPushedHovered)
{
    struct Case {
        bool forced, enabled, pushed, hovered;
        int state;
    };
    // Forced yields pressed even on a disabled button. Otherwise disabled beats pushed and pushed
    // beats hover, so a disabled, pushed and hovered button reads as disabled.
    const Case cases[] = {
        {false, true, false, false, kStateNormal},  {false, true, false, true, kStateHover},
        {false, true, true, true, kStatePressed},   {false, false, true, true, kStateDisabled},
        {true, false, false, false, kStatePressed}, {true, true, false, true, kStatePressed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buttonState(c.forced, c.enabled, c.pushed, c.hovered), c.state);

    // The state indexes the button's images, clamped to the last when there are fewer; with none
    // the result is -1.
    EXPECT_EQ(stateImageIndex(kStateHover, 3), 1);
    EXPECT_EQ(stateImageIndex(kStateDisabled, 3), 2);  // fewer images: the last one
    EXPECT_EQ(stateImageIndex(kStatePressed, 1), 0);
    EXPECT_EQ(stateImageIndex(kStateNormal, 0), -1);
}

TEST(ProgressFill, IsTheShareOfTheWidthOrNothingOutsideTheRange)
{
    struct Case {
        int lower, upper, position, width;
        std::optional<int> fill;
    };
    // The fill is the position's share of the range times the width, truncated: 1 of 0..3 on 100
    // pixels gives 33. Positions outside the range, an empty range such as 5..5 and a reversed one
    // such as 9..1 give nullopt.
    const Case cases[] = {
        {0, 100, 0, 200, 0},       {0, 100, 50, 200, 100},         {0, 100, 100, 200, 200},
        {10, 20, 15, 100, 50},     {0, 3, 1, 100, 33},             {0, 100, 101, 200, std::nullopt},
        {0, 100, -1, 200, std::nullopt}, {5, 5, 5, 200, std::nullopt}, {9, 1, 5, 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper << " at " << c.position);
        EXPECT_EQ(progressFillWidth(c.lower, c.upper, c.position, c.width), c.fill);
    }
}

TEST(TickMark, RunsThroughTheThreePointsOfTheBox)
{
    // On a 20 by 20 box at the origin the tick runs down from (5, 9) to (8, 12), then up to (14,
    // 6).
    const auto points = tickMarkPoints(0, 0, 20, 20);
    EXPECT_DOUBLE_EQ(points[0].x, 5);
    EXPECT_DOUBLE_EQ(points[0].y, 9);
    EXPECT_DOUBLE_EQ(points[1].x, 8);
    EXPECT_DOUBLE_EQ(points[1].y, 12);
    EXPECT_DOUBLE_EQ(points[2].x, 14);
    EXPECT_DOUBLE_EQ(points[2].y, 6);
}

TEST(HintLayout, PlacesLabelBodyAndPointerAroundTheTipPoint)
{
    struct Case {
        Scale scale;
        int labelX, labelY, width, height, bodyBottom, baseLeft, baseRight;
    };
    const Case cases[] = {
        {{1.0, 1.0}, 12, 9, 125, 48, 40, 52, 72},
        {{1.5, 1.5}, 18, 13, 137, 62, 50, 53, 83},
        {{2.0, 2.0}, 25, 18, 150, 76, 60, 55, 95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale.x);
        // The hint is 100 by 20 with its tip at (500, 300); label offset, size and pointer base
        // grow with the scale.
        const HintLayout layout = hintLayout(100, 20, c.scale, 500, 300);
        EXPECT_EQ(layout.labelX, c.labelX);
        EXPECT_EQ(layout.labelY, c.labelY);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(layout.bodyBottom, c.bodyBottom);
        EXPECT_EQ(layout.apexX, c.width / 2);
        EXPECT_EQ(layout.apexY, c.height);
        EXPECT_EQ(layout.baseLeft, c.baseLeft);
        EXPECT_EQ(layout.baseRight, c.baseRight);
        // The pointer's base sits one pixel above the body's bottom edge.
        EXPECT_EQ(layout.baseY, c.bodyBottom - 1);
        // The apex is at the bottom middle, so the window sits half its width left of the tip and
        // its full height above: 500 - 62 = 438 and 300 - 48 = 252 at scale 1.
        EXPECT_EQ(layout.left, 500 - c.width / 2);  // the apex sits on the tip point
        EXPECT_EQ(layout.top, 300 - c.height);
    }
}

TEST(Fonts, FaceAndHintHeightFollowTheLanguage)
{
    // For language 2052 the face depends on the second argument: 10 and 0 give kFaceYaHei and 6
    // gives kFaceSimSun, while 1033 gets an empty face.
    EXPECT_EQ(skinFontFace(2052, 10), kFaceYaHei);
    EXPECT_EQ(skinFontFace(2052, 0), kFaceYaHei);
    EXPECT_EQ(skinFontFace(2052, 6), kFaceSimSun);
    EXPECT_EQ(skinFontFace(1033, 6), "");
    // The hint font height follows the face, with 13 for the empty face.
    EXPECT_EQ(hintFontHeight(kFaceYaHei), 17);
    EXPECT_EQ(hintFontHeight(kFaceSimSun), 14);
    EXPECT_EQ(hintFontHeight(""), 13);
}

TEST(DialogUnits, UseTheBaseUnitsOfTheDialogFont)
{
    // At scale 1 one horizontal unit is 1.5 pixels, so 114 units make the main style's 171-pixel
    // band and 231 vertical units make 375 pixels; scale 1.5 multiplies both, giving 900 and 563.
    EXPECT_EQ(dialogUnitsToPixelsX(400, 1.0), 600);
    EXPECT_EQ(dialogUnitsToPixelsY(231, 1.0), 375);
    EXPECT_EQ(dialogUnitsToPixelsX(114, 1.0), 171);  // the main window's blue band
    EXPECT_EQ(dialogUnitsToPixelsX(400, 1.5), 900);
    EXPECT_EQ(dialogUnitsToPixelsY(231, 1.5), 563);
}
