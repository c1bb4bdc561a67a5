// veltrane-artgen --art DIR --out DIR: renders every image of DIR/manifest.tsv
// from its SVG source into the output folder (PNG). Exits 1 on any problem.
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/widgets/skin_art.h"

int main(int argc, char** argv)
{
    const char* art = nullptr;
    const char* out = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--art") == 0)
            art = argv[i + 1];
        else if (std::strcmp(argv[i], "--out") == 0)
            out = argv[i + 1];
    }
    if (!art || !out) {
        std::fprintf(stderr, "usage: %s --art DIR --out DIR\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList errors;
    const int written = vt::ui::renderArtFolder(QString::fromLocal8Bit(art), QString::fromLocal8Bit(out), &errors);
    for (const QString& error : errors)
        std::fprintf(stderr, "veltrane-artgen: %s\n", qPrintable(error));
    std::printf("veltrane-artgen: %d images in %s\n", written, out);
    return errors.isEmpty() && written > 0 ? 0 : 1;
}
