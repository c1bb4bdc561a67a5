/*
 * Pure arithmetic for the skin, built around one table of caption rows that both captionButtonSpec
 * and layoutCaptionButtons read. The density class, taken from the horizontal scale, selects file
 * suffixes, the icon column and the caption button size. The remaining helpers turn scales and
 * ranges into pixel positions.
 */
#include "ui/widgets/skin_metrics.h"

#include <algorithm>
#include <cmath>

namespace vt::ui {

namespace {

constexpr std::array<std::string_view, 5> kSuffixes = {"", "15", "2x", "25", "3x"};
constexpr std::array<std::string_view, 5> kWaveSuffixes = {"", "15x", "2x", "25x", "3x"};

// Out-of-range classes move to the nearest end, for example -1 to 0 and 7 to 4, so the suffix
// arrays are never indexed outside their bounds.
int clampClass(int densityClass) { return std::clamp(densityClass, 0, 4); }

// The caption-button table: bit, command, icons of classes 0, 1 and 2.
struct CaptionRow {
    uint32_t bit;
    int command;
    std::array<std::array<int, 3>, 3> icons;
};
constexpr std::array<CaptionRow, 5> kCaptionRows = {{
    {kCaptionClose, kCommandCancel, {{{138, 139, 140}, {218, 220, 222}, {219, 221, 223}}}},
    {kCaptionMinimize, kCommandMinimize, {{{132, 133, 134}, {237, 238, 239}, {233, 234, 236}}}},
    {kCaptionAbout, kCommandAbout, {{{156, 157, 158}, {230, 231, 232}, {227, 228, 229}}}},
    {kCaptionCloseLight, kCommandCancel, {{{250, 260, 270}, {243, 244, 245}, {240, 241, 242}}}},
    {kCaptionCloseSmall, kCommandCancel, {{{408, 136, 414}, {410, 413, 416}, {409, 412, 415}}}},
}};

}  // namespace

Scale scaleFromDpi(double dpiX, double dpiY) { return {dpiX / 96.0, dpiY / 96.0}; }

int densityClass(double xScale)
{
    // Thresholds are strict: 1.25 gives class 0, 1.5 gives class 1 and exactly 1.9 gives class 2.
    if (xScale < 1.4)
        return 0;
    if (xScale < 1.9)
        return 1;
    if (xScale < 2.4)
        return 2;
    if (xScale < 2.9)
        return 3;
    return 4;
}

std::string_view densitySuffix(int densityClass) { return kSuffixes[clampClass(densityClass)]; }

std::string_view waveBannerSuffix(int densityClass) { return kWaveSuffixes[clampClass(densityClass)]; }

double densityFactor(int densityClass) { return 1.0 + 0.5 * clampClass(densityClass); }

std::string densityFileName(std::string_view base, int densityClass)
{
    // For example, "loadingsso.png" and "loadingsso" at class 1 both become "loadingsso15.png".
    if (base.size() >= 4 && base.substr(base.size() - 4) == ".png")
        base.remove_suffix(4);
    std::string name(base);
    name += densitySuffix(densityClass);
    name += ".png";
    return name;
}

std::string waveBannerFileName(int densityClass)
{
    std::string name = "wavetop-dv";
    name += waveBannerSuffix(densityClass);
    name += ".png";
    return name;
}

// Truncates toward zero: 11 at scale 1.25 is 13.75 and gives 13.
int scaled(double pixels, double scale) { return static_cast<int>(pixels * scale); }

int32_t hresultFromWin32(int64_t error)
{
    // For example, 5 becomes 0x80070005; only the low 16 bits of a positive code survive.
    if (error <= 0)
        return static_cast<int32_t>(error);
    return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

std::optional<CaptionButtonSpec> captionButtonSpec(uint32_t bit, int densityClass)
{
    const int column = std::min(clampClass(densityClass), 2);
    for (const auto& row : kCaptionRows) {
        if (row.bit == bit)
            return CaptionButtonSpec{row.bit, row.command, row.icons[column]};
    }
    return std::nullopt;
}

int captionButtonSide(uint32_t bit, int style, int densityClass)
{
    double c = 1.0;
    // The class is not clamped here: anything below 1 uses factor 1 and anything above 2 uses the
    // class-2 factor. For example, the main style at class 1 gives 16 × 1.125 = 18, and the small
    // close button at class 2 in style 2 gives 9 × 1.4 = 12.6, truncated to 12.
    if (densityClass >= 2)
        c = style == kStylePrompt ? 1.4 : 1.5;
    else if (densityClass == 1)
        c = style == kStylePrompt ? 1.0 : 1.125;
    const double base = bit == kCaptionCloseSmall ? 9.0 : 16.0;
    return static_cast<int>(base * c);
}

std::vector<CaptionButtonPlace> layoutCaptionButtons(uint32_t mask, int style, int clientWidth, Scale scale)
{
    const int density = densityClass(scale.x);
    const double inset = style == kStylePrompt ? 8.0 : 11.0;
    std::vector<CaptionButtonPlace> places;
    bool afterMinimize = false;
    for (const auto& row : kCaptionRows) {
        if (!(mask & row.bit))
            continue;
        CaptionButtonPlace place;
        place.spec = *captionButtonSpec(row.bit, density);
        place.side = captionButtonSide(row.bit, style, density);
        // The first button present sits against the right edge. Each later one steps left from the
        // previous x by 25 scaled pixels, or by 40 in the main style right after minimise. For
        // example, close, minimise and about in the main style at width 800 and scale 1 land at
        // 800 - 11 - 16 = 773, then 748, then 708.
        if (places.empty())
            place.x = clientWidth - scaled(inset, scale.x) - place.side;
        else
            place.x = places.back().x - scaled(afterMinimize && style == kStyleMain ? 40.0 : 25.0, scale.x);
        place.y = scaled(inset, scale.y);
        // Looks only at the previous button actually placed, because rows missing from the mask
        // are skipped above.
        afterMinimize = row.bit == kCaptionMinimize;
        places.push_back(place);
    }
    return places;
}

bool draggableByDefault(int style) { return style == kStyleMain || style == kStyleLogin; }

std::optional<PixelRect> captionIconRect(int style, Scale scale)
{
    if (style == kStylePrompt)
        return std::nullopt;
    return PixelRect{scaled(7, scale.x), scaled(7, scale.y), scaled(21, scale.x), scaled(19, scale.y)};
}

int buttonState(bool forcedPressed, bool enabled, bool pushed, bool hovered)
{
    // A forced press wins even over a disabled button.
    if (forcedPressed)
        return kStatePressed;
    if (!enabled)
        return kStateDisabled;
    if (pushed)
        return kStatePressed;
    if (hovered)
        return kStateHover;
    return kStateNormal;
}

int stateImageIndex(int state, int imageCount)
{
    if (imageCount <= 0)
        return -1;
    // For example, disabled (3) with three images shows index 2, and a negative state shows index
    // 0.
    return std::min(std::max(state, 0), imageCount - 1);
}

std::optional<int> progressFillWidth(int lower, int upper, int position, int clientWidth)
{
    // Both ends are inclusive: position 50 in 0..200 over 400 pixels gives 100, and position 200
    // gives the full 400.
    if (upper <= lower || position < lower || position > upper)
        return std::nullopt;
    const double fraction = static_cast<double>(position - lower) / static_cast<double>(upper - lower);
    return static_cast<int>(fraction * clientWidth);
}

std::array<PointF, 3> tickMarkPoints(int left, int top, int right, int bottom)
{
    const double width = right - left;
    const double height = bottom - top;
    // For example, the box (0, 0, 10, 10) gives the points (2.5, 4.5), (4, 6) and (7, 3).
    return {{
        {left + width / 4.0, 0.45 * bottom},
        {2.0 / 5.0 * right, bottom - 2.0 / 5.0 * height},
        {right - 0.3 * width, top + 0.3 * width},
    }};
}

HintLayout hintLayout(int textWidth, int textHeight, Scale scale, int tipX, int tipY)
{
    HintLayout layout;
    const int marginX = scaled(25, scale.x);
    layout.labelX = marginX / 2;
    // Example at scale 1 for text 100 × 20: the label sits at (12, 9) in a 125 × 48 window with
    // its body bottom at 40. The pointer apex is at (62, 48), with its base from 52 to 72 at y 39.
    // The window is placed at tipX - 62, tipY - 48.
    layout.labelY = static_cast<int>(20 * scale.y - 2 * scale.y) / 2;
    layout.width = textWidth + marginX;
    layout.height = textHeight + scaled(28, scale.y);
    layout.bodyBottom = layout.height - scaled(8, scale.y);
    layout.corner = std::max(1, scaled(5, scale.x));
    layout.apexX = layout.width / 2;
    layout.apexY = layout.height;
    layout.baseLeft = layout.apexX - scaled(10, scale.x);
    layout.baseRight = layout.apexX + scaled(10, scale.x);
    layout.baseY = layout.bodyBottom - 1;
    layout.left = tipX - layout.width / 2;
    layout.top = tipY - layout.height;
    return layout;
}

std::string skinFontFace(uint32_t uiLanguage, uint32_t windowsMajor)
{
    if (uiLanguage != 2052)
        return {};
    return windowsMajor == 6 ? kFaceSimSun : kFaceYaHei;
}

int hintFontHeight(std::string_view face)
{
    // The comparison is of text, not pointers, because face is a string_view.
    if (face == kFaceYaHei)
        return 17;
    if (face == kFaceSimSun)
        return 14;
    return 13;
}

int dialogUnitsToPixelsX(int dluX, double xScale)
{
    // lround rounds halves away from zero, so 10 units at scale 1.5 is 22.5 pixels and gives 23.
    return static_cast<int>(std::lround(dluX * 6.0 / 4.0 * xScale));
}

int dialogUnitsToPixelsY(int dluY, double yScale)
{
    return static_cast<int>(std::lround(dluY * 13.0 / 8.0 * yScale));
}

}  // namespace vt::ui
