/*
 * Turns SVG artwork into images sized by manifest entries, from either the program's compiled-in
 * resources or a folder on disk. renderArt is the shared step: it applies the entry's parameters
 * to the SVG text and paints the result into a transparent image. The compiled-in manifest is
 * parsed once on first use and then reused. renderBuiltinArt looks a path up in that manifest,
 * while renderArtFolder walks a folder's own manifest and writes each result as a PNG.
 */
#include "ui/widgets/skin_art.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace vt::ui {

namespace {

// Yields an empty array both for a file that cannot be opened and for an empty file, so callers
// treat the two alike.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

ArtManifest loadBuiltinManifest()
{
    const QByteArray text = readFile(QStringLiteral(":/vt/art/manifest.tsv"));
    return ArtManifest::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

}  // namespace

QImage renderArt(const ArtEntry& entry, const QByteArray& svg)
{
    const std::string text = applyArtParams(std::string_view(svg.constData(), static_cast<size_t>(svg.size())),
                                            entry.params);
    QSvgRenderer renderer(QByteArray::fromStdString(text));
    if (!renderer.isValid() || entry.width <= 0 || entry.height <= 0)
        return {};
    QImage image(entry.width, entry.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // A new QImage holds undefined pixels, so it is cleared first; areas the SVG leaves unpainted
    // stay transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, entry.width, entry.height));
    painter.end();
    return image;
}

const ArtManifest& builtinArtManifest()
{
    // A function-local static is initialised on the first call and then shared by every later
    // caller.
    static const ArtManifest manifest = loadBuiltinManifest();
    return manifest;
}

QImage renderBuiltinArt(std::string_view path)
{
    const ArtEntry* entry = builtinArtManifest().find(path);
    if (!entry)
        return {};
    const QByteArray svg = readFile(QStringLiteral(":/vt/art/") + QString::fromStdString(entry->source));
    if (svg.isEmpty())
        return {};
    return renderArt(*entry, svg);
}

int renderArtFolder(const QString& artFolder, const QString& outFolder, QStringList* errors)
{
    auto note = [errors](const QString& text) {
        if (errors)
            errors->append(text);
    };
    const QByteArray manifestText = readFile(artFolder + QStringLiteral("/manifest.tsv"));
    if (manifestText.isEmpty()) {
        note(QStringLiteral("cannot read %1/manifest.tsv").arg(artFolder));
        return 0;
    }
    const ArtManifest manifest =
        ArtManifest::parse(std::string_view(manifestText.constData(), static_cast<size_t>(manifestText.size())));
    // Parse errors are reported, but they do not stop the entries that did parse from being
    // rendered.
    for (const auto& error : manifest.errors)
        note(QString::fromStdString(error));
    int written = 0;
    for (const auto& entry : manifest.entries) {
        const QString source = artFolder + QLatin1Char('/') + QString::fromStdString(entry.source);
        // An unreadable source gives an empty array, which QSvgRenderer rejects as invalid. It
        // therefore shows up below as a render failure.
        const QImage image = renderArt(entry, readFile(source));
        const QString target = outFolder + QLatin1Char('/') + QString::fromStdString(entry.path);
        if (image.isNull()) {
            note(QStringLiteral("cannot render %1 from %2").arg(target, source));
            continue;
        }
        // Creates any subfolders the entry path names, such as icons/ for icons/138.png, before
        // saving.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!image.save(target, "PNG")) {
            note(QStringLiteral("cannot write %1").arg(target));
            continue;
        }
        ++written;
    }
    return written;
}

}  // namespace vt::ui
