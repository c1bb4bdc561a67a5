// The scale a skinned widget draws at, taken from its screen, and the Qt
// forms of the palette and fonts.
//
// x and y are the window's XScale and YScale: device pixels per logical
// inch / 96, counting Qt's own device pixel ratio, so that a 150 % screen
// gives 1.5 whether Qt scales (ratio 1.5, 96 DPI) or not (ratio 1, 144 DPI).
// Pixel constants are device pixels times the scale; px()/py() turn them
// into Qt's logical pixels for geometry.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

#include "ui/widgets/skin_metrics.h"

class QWidget;
class QScreen;

namespace vt::ui {

struct SkinScale {
    double x = 1.0;
    double y = 1.0;
    double dpr = 1.0;  // Qt's device pixels per logical pixel

    Scale metrics() const { return {x, y}; }
    int density() const { return densityClass(x); }
    // Logical pixels for a horizontal / vertical pixel constant.
    int px(double pixels) const;
    int py(double pixels) const;
};

// The scale of the screen the widget is on (the primary screen without a
// widget or before it is placed), or the override when one is set.
SkinScale skinScaleFor(const QWidget* widget);
SkinScale skinScaleOf(const QScreen* screen);

// A fixed scale for every skinned widget created afterwards (screenshots at
// 150 %, tests); 0 returns to the screen's scale.
void setSkinScaleOverride(double scale);
double skinScaleOverride();

// 0xRRGGBB as a QColor.
QColor skinColor(uint32_t rgb);
// Magenta (#FF00FF), an invalid colour or a fully transparent one: the
// parent's background shows through.
bool isTransparentColor(const QColor& color);

// A font of the skin: the face of skinFontFace() for the UI language (the
// widget's own family when that is empty), `height` × YScale device pixels.
QFont skinFont(const QWidget* widget, double height, const SkinScale& scale, int weight = QFont::Normal);

}  // namespace vt::ui
