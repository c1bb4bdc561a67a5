// One QApplication per test program, on Qt's offscreen platform, made on
// first use (GoogleTest's own main runs the tests); every test file of a
// program may include it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "ui/widgets/skin_scale.h"

// Fontconfig keeps the patterns of Qt's font fallback for the life of the
// process and LeakSanitizer reports them at exit; they are not ours. Read by
// the sanitizer runtime when the program is built with it.
extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace vt::test {

inline QApplication& qtApp()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vt_ui_widgets_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);  // lives until the program ends
    }();
    return *app;
}

// First member of a fixture that holds widgets: the application exists
// before any of them is made.
struct WithQtApp {
    WithQtApp() { qtApp(); }
};

// What the widget looks like, as a 32-bit image.
inline QImage grabImage(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool sameColor(QRgb pixel, uint32_t rgb, int tolerance = 0)
{
    const QColor a(pixel);
    const QColor b = vt::ui::skinColor(rgb);
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pins the skin scale for one test and restores the screen's afterwards.
class ScaleOverride {
public:
    explicit ScaleOverride(double scale) { vt::ui::setSkinScaleOverride(scale); }
    ~ScaleOverride() { vt::ui::setSkinScaleOverride(0); }
    ScaleOverride(const ScaleOverride&) = delete;
    ScaleOverride& operator=(const ScaleOverride&) = delete;
};

}  // namespace vt::test
