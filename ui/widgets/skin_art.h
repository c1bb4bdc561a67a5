// Drawing the artwork: every image of the skin is an SVG source of
// res/art/ rendered at the size the manifest gives. The build renders them
// all into res/images/ (veltrane-artgen); the same sources are compiled
// into the program (Qt resource ":/vt/art/") so that an image file that is
// missing or damaged is drawn from them instead.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <string_view>

#include "ui/widgets/art_manifest.h"

namespace vt::ui {

// The entry's SVG with its parameters applied, rendered into a transparent
// 32-bit image of the entry's size; a null image when the SVG is invalid.
QImage renderArt(const ArtEntry& entry, const QByteArray& svg);

// The manifest compiled into the program.
const ArtManifest& builtinArtManifest();
// The compiled-in rendering of an image path ("icons/138.png"); a null
// image when no compiled-in artwork has that path.
QImage renderBuiltinArt(std::string_view path);

// Renders every entry of `artFolder`/manifest.tsv into `outFolder` (which
// is created). Returns the number of images written; problems go to
// `errors` (manifest lines, unreadable sources, failed writes).
int renderArtFolder(const QString& artFolder, const QString& outFolder, QStringList* errors);

}  // namespace vt::ui
