// Pure rules of the skin: screen scale, density classes and image file
// names, scaling of pixel constants, caption-button sets and their places,
// button states, progress width, tick-mark points, the balloon hint's
// layout and the font faces. No Qt here, so that every rule is checked with
// made-up numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ui {

// XScale / YScale of a screen: pixels per logical inch divided by 96.
struct Scale {
    double x = 1.0;
    double y = 1.0;
};
Scale scaleFromDpi(double dpiX, double dpiY);

// Density class 0 to 4 of an XScale (below 1.4, 1.9, 2.4, 2.9, and above).
int densityClass(double xScale);
// "", "15", "2x", "25", "3x" for classes 0 to 4 (class clamped to 0..4).
std::string_view densitySuffix(int densityClass);
// The wave banner's own suffixes: "", "15x", "2x", "25x", "3x".
std::string_view waveBannerSuffix(int densityClass);
// Relative size of a density class's artwork: 1, 1.5, 2, 2.5, 3.
double densityFactor(int densityClass);

// "loadingsso" + suffix + ".png"; a base ending in ".png" loses it first.
std::string densityFileName(std::string_view base, int densityClass);
// "wavetop-dv" + the wave banner suffix + ".png".
std::string waveBannerFileName(int densityClass);

// A pixel constant multiplied by a scale, truncated toward zero as the
// window code always did (integer conversion of the product).
int scaled(double pixels, double scale);

// Converts a Windows error code to an HRESULT: 0 and negative values stay,
// anything else becomes 0x80070000 | (e & 0xFFFF).
int32_t hresultFromWin32(int64_t error);
inline constexpr int32_t kEOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int32_t kHrAttachFailed = static_cast<int32_t>(0x8007139F);
// ERROR_RESOURCE_NAME_NOT_FOUND (1814) as an HRESULT: an icon or image
// number that no image set knows.
inline constexpr int32_t kHrResourceNotFound = static_cast<int32_t>(0x80070716);

// ----- skinned dialogs ------------------------------------------------------

// Background styles.
inline constexpr int kStyleMain = 0;      // blue band at the left
inline constexpr int kStyleLogin = 1;     // wave banner at the top
inline constexpr int kStylePrompt = 2;    // white, small caption buttons
inline constexpr int kStyleUpgrade = 3;   // white, never dragged by the body
inline constexpr int kStyleWhite = 4;     // white (privacy, SMS verification)

// Caption-button bits of the set.
inline constexpr uint32_t kCaptionClose = 1;
inline constexpr uint32_t kCaptionMinimize = 2;
inline constexpr uint32_t kCaptionAbout = 8;
inline constexpr uint32_t kCaptionIcon = 16;
inline constexpr uint32_t kCaptionCloseLight = 256;
inline constexpr uint32_t kCaptionCloseSmall = 4096;

// Commands sent by the caption buttons.
inline constexpr int kCommandCancel = 2;
inline constexpr int kCommandMinimize = 46023;
inline constexpr int kCommandAbout = 46024;

struct CaptionButtonSpec {
    uint32_t bit = 0;
    int command = 0;
    std::array<int, 3> icons{};  // normal, hover, pressed
};

// The icons of a caption button for a density class (classes 3 and 4 use
// the class-2 icons); nothing for a bit that is not a caption button.
std::optional<CaptionButtonSpec> captionButtonSpec(uint32_t bit, int densityClass);

// Side of a caption button in pixels: 16c, or 9c for the small close
// button, where c is 1, 1.125 or 1.5 by density class (1, 1, 1.4 in style 2).
int captionButtonSide(uint32_t bit, int style, int densityClass);

struct CaptionButtonPlace {
    CaptionButtonSpec spec;
    int x = 0;
    int y = 0;
    int side = 0;
};

// The caption buttons of `mask`, right to left in table order (close,
// minimise, about, close second look, close small), for a client area
// `clientWidth` pixels wide.
std::vector<CaptionButtonPlace> layoutCaptionButtons(uint32_t mask, int style, int clientWidth, Scale scale);

// Only the login and main windows are dragged by their body.
bool draggableByDefault(int style);

// Rectangle of the caption icon (bit 16), or nothing in style 2.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<PixelRect> captionIconRect(int style, Scale scale);

// ----- buttons and controls -------------------------------------------------

inline constexpr int kStateNormal = 0;
inline constexpr int kStateHover = 1;
inline constexpr int kStatePressed = 2;
inline constexpr int kStateDisabled = 3;

// Forced → pressed; otherwise disabled, pushed, hovered, normal.
int buttonState(bool forcedPressed, bool enabled, bool pushed, bool hovered);
// The state image to show: the state's own, or the last when there are
// fewer; -1 without images.
int stateImageIndex(int state, int imageCount);

// Width of the filled part of a progress bar, or nothing when the range is
// empty or the position lies outside it.
std::optional<int> progressFillWidth(int lower, int upper, int position, int clientWidth);

struct PointF {
    double x = 0;
    double y = 0;
};
// The three points of the tick mark in a box (left, top, right, bottom).
std::array<PointF, 3> tickMarkPoints(int left, int top, int right, int bottom);

// ----- balloon hint ---------------------------------------------------------

inline constexpr int kHintWrapWidth = 222;

struct HintLayout {
    int labelX = 0, labelY = 0;        // label position inside the window
    int width = 0, height = 0;         // window size
    int bodyBottom = 0;                // bottom of the rounded body
    int corner = 0;                    // corner ellipse of the body
    int apexX = 0, apexY = 0;          // apex of the pointer (bottom middle)
    int baseLeft = 0, baseRight = 0;   // pointer base, at baseY
    int baseY = 0;
    int left = 0, top = 0;             // window position for the tip point
};
HintLayout hintLayout(int textWidth, int textHeight, Scale scale, int tipX, int tipY);

// ----- fonts ----------------------------------------------------------------

inline constexpr const char* kFaceYaHei = "Microsoft YaHei UI";
inline constexpr const char* kFaceSimSun = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
// The face for a window's own fonts: YaHei for Chinese (2052) unless the
// Windows major version is 6, SimSun for Chinese on Windows 6, and empty
// (the dialog's own face) otherwise. Hosts that are not Windows pass 0.
std::string skinFontFace(uint32_t uiLanguage, uint32_t windowsMajor);
// Unscaled height of the balloon hint's font for that face: 17, 14 or 13.
int hintFontHeight(std::string_view face);

// ----- dialog units ---------------------------------------------------------

// Dialog templates are measured in dialog units of the 8-point dialog font
// (base units 6 × 13 pixels at 96 DPI): x × 6 / 4 and y × 13 / 8 pixels,
// rounded to nearest, then multiplied by the scale.
int dialogUnitsToPixelsX(int dluX, double xScale);
int dialogUnitsToPixelsY(int dluY, double yScale);

}  // namespace vt::ui
