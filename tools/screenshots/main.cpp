// veltrane-screenshots --out DIR [--scale 1.0|1.5|...]: draws every skinned
// widget into DIR as PNG files, on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/screenshots/shot_list.h"
#include "ui/widgets/skin_scale.h"

namespace {

// The window's picture, transparent outside its shape.
QImage capture(QWidget& widget)
{
    // Converting to ARGB32 gives the image an alpha channel, so the area outside the mask can be
    // left transparent below.
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion mask = widget.mask();
    // A widget without a mask is saved as grabbed, with its full rectangle.
    if (mask.isEmpty())
        return image;
    const qreal ratio = image.devicePixelRatio();
    QImage clipped(image.size(), QImage::Format_ARGB32);
    clipped.fill(Qt::transparent);
    // The copy takes the grab's device pixel ratio, so the painter works in widget coordinates,
    // which are the coordinates the mask uses. At ratio 1.5, a mask 100 wide covers 150 image
    // pixels.
    clipped.setDevicePixelRatio(ratio);
    QPainter painter(&clipped);
    painter.setClipRegion(mask);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return clipped;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s --out DIR [--scale 1.0|1.5]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QString out;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        // An option with no value after it, or any other word, ends the program with the usage
        // text and exit code 2.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
            scale = std::atof(argv[++i]);
        else
            return usage(argv[0]);
    }
    // atof gives 0 for text that is not a number, so such text falls below 0.5 and is refused as
    // well.
    if (out.isEmpty() || scale < 0.5 || scale > 4.0)
        return usage(argv[0]);
    // Nothing here may reach a real tunnel: the looks dial the simulator.
    qputenv("VT_TUNNEL_BACKEND", "simulator");
    // The platform variable must be set before QApplication is built, since the platform is chosen
    // then. A value that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // This is set before any shot widget is made, so every widget is built at the chosen scale.
    vt::ui::setSkinScaleOverride(scale);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return 1;
    }

    vt::shots::ShotList shots;
    vt::shots::addWindowShots(shots);
    vt::shots::addControlShots(shots);
    vt::shots::addPromptShots(shots);
    vt::shots::addDialogShots(shots);
    vt::shots::addLoginShots(shots);

    const vt::shots::ShotContext context{scale};
    const QString suffix = scale == 1.0 ? QString() : QStringLiteral("@%1x").arg(scale);
    int failures = 0;
    for (const auto& shot : shots) {
        std::unique_ptr<QWidget> widget = shot.make(context);
        widget->show();
        // A window that is never exposed is reported, but it is still captured. It counts as a
        // success if its file is written.
        if (!QTest::qWaitForWindowExposed(widget.get()))
            std::fprintf(stderr, "%s: not exposed\n", qPrintable(shot.name));
        if (shot.prepare)
            shot.prepare(*widget);
        // This lets the events and repaints queued by prepare (hover, focus) take effect before
        // the grab.
        QApplication::processEvents();
        const QString file = QDir(out).filePath(shot.name + suffix + QStringLiteral(".png"));
        if (!capture(*widget).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        widget->close();
    }
    // Exit code 1 means at least one file could not be written. Code 2 is left for usage errors.
    return failures == 0 ? 0 : 1;
}
