/*
 * Resolves an image path to a file under the resource images folder. When that file is absent or
 * fails to decode, it renders the compiled-in artwork of the same path instead. The numbered and
 * loose helpers only build the relative path, and skinImageKnown answers by existence alone,
 * without decoding.
 */
#include "ui/widgets/skin_images.h"

#include <QFileInfo>
#include <filesystem>

#include "platform/folders.h"
#include "ui/widgets/skin_art.h"

namespace vt::ui {

namespace {

// Paths come from the program (numbers and fixed file names); anything
// that could leave the images folder is refused all the same.
bool safeRelativePath(const QString& path)
{
    // Refuses empty, absolute and backslash paths, and any path containing "..", even inside a
    // file name.
    return !path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1String("..")) &&
           !path.contains(QLatin1Char('\\'));
}

QString fileOnDisk(const QString& relativePath)
{
    const std::filesystem::path folder = platform::resourceFolder() / "images";
    return QString::fromStdString(folder.string()) + QLatin1Char('/') + relativePath;
}

}  // namespace

QImage loadSkinImage(const QString& relativePath)
{
    if (!safeRelativePath(relativePath))
        return {};
    const QString file = fileOnDisk(relativePath);
    if (QFileInfo::exists(file)) {
        QImage image(file);
        if (!image.isNull())
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return renderBuiltinArt(relativePath.toStdString());
}

QImage skinIcon(int number) { return loadSkinImage(QStringLiteral("icons/%1.png").arg(number)); }

QImage skinPng(int number) { return loadSkinImage(QStringLiteral("png/%1.png").arg(number)); }

QImage skinLooseImage(const QString& fileName) { return loadSkinImage(fileName); }

bool skinImageKnown(const QString& relativePath)
{
    if (!safeRelativePath(relativePath))
        return false;
    return QFileInfo::exists(fileOnDisk(relativePath)) ||
           builtinArtManifest().find(relativePath.toStdString()) != nullptr;
}

}  // namespace vt::ui
