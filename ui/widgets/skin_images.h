// Loading the skin's images. Each is looked up as a file under the images
// folder of the resources (platform::resourceFolder()/"images") and, when
// that file is missing or cannot be decoded, drawn from the compiled-in
// artwork. A path that neither knows gives a null image: callers draw
// nothing in its place.
//
//   icons by number        "icons/<n>.png"   (caption buttons, tray, badges)
//   PNG images by number   "png/<n>.png"     (logos, pictures by density)
//   loose files by name    "<name>.png"      ("loadingsso15.png", "anim2x.png")
#pragma once

#include <QImage>
#include <QString>

namespace vt::ui {

QImage loadSkinImage(const QString& relativePath);
QImage skinIcon(int number);
QImage skinPng(int number);
QImage skinLooseImage(const QString& fileName);

// Whether an image path is known at all (a file or compiled-in artwork).
bool skinImageKnown(const QString& relativePath);

}  // namespace vt::ui
