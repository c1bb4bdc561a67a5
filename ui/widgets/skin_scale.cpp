/*
 * Turns a screen's logical DPI and Qt device pixel ratio into the skin's scale, or uses a
 * process-wide override instead. From that scale it derives logical sizes, and the file also gives
 * QColors from 0xRRGGBB values and skin fonts. Callers get a SkinScale from skinScaleFor or
 * skinScaleOf and pass it to px/py and skinFont.
 */
#include "ui/widgets/skin_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/string_table.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

// Zero means no override. The value is atomic, so setting and reading it from different threads is
// defined.
std::atomic<double> g_override{0.0};

}  // namespace

int SkinScale::px(double pixels) const
{
    return static_cast<int>(std::lround(scaled(pixels, x) / dpr));
}

int SkinScale::py(double pixels) const
{
    return static_cast<int>(std::lround(scaled(pixels, y) / dpr));
}

// Negative values clamp to 0, which switches the override off.
void setSkinScaleOverride(double scale) { g_override.store(std::max(0.0, scale)); }

double skinScaleOverride() { return g_override.load(); }

SkinScale skinScaleOf(const QScreen* screen)
{
    // A forced scale uses a ratio of 1, so px/py return the scaled constant unchanged as logical
    // pixels.
    if (const double forced = skinScaleOverride(); forced > 0)
        return {forced, forced, 1.0};
    if (!screen)
        return {};
    // A ratio below 1 is raised to 1. Multiplying the DPI scale by it makes x and y count device
    // pixels.
    const double dpr = std::max(1.0, screen->devicePixelRatio());
    const Scale dpi = scaleFromDpi(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
    return {dpi.x * dpr, dpi.y * dpr, dpr};
}

SkinScale skinScaleFor(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return skinScaleOf(screen);
}

QColor skinColor(uint32_t rgb)
{
    // Example: 0x0095DA gives red 0, green 149, blue 218.
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

bool isTransparentColor(const QColor& color)
{
    return !color.isValid() || color.alpha() == 0 || (color.rgb() & 0xFFFFFF) == palette::kTransparent;
}

QFont skinFont(const QWidget* widget, double height, const SkinScale& scale, int weight)
{
    QFont font = widget ? widget->font() : QGuiApplication::font();
    // Windows major version 6 does not exist here: Chinese uses YaHei.
    const std::string face = skinFontFace(uiLanguage(), 0);
    if (!face.empty())
        font.setFamilies({QString::fromStdString(face), font.family()});
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(scaled(height, scale.y) / scale.dpr))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace vt::ui
