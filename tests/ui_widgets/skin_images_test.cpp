/*
 * Checks where skin images come from. A file under the images folder of the resource directory
 * wins, and a missing or unreadable file falls back to artwork compiled into the program. Before
 * each test the fixture points VELTRANE_RES_DIR at a fresh temporary folder and creates its images
 * subfolder. Paths that lead out of the images folder must give null images. The art generator
 * must write one file per manifest entry, each drawing the same picture as the compiled-in art.
 */
#include "ui/widgets/skin_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/widgets/skin_art.h"

using namespace vt::ui;

namespace {

// Points the resource folder at a private folder for one test.
class SkinImages : public testing::Test {
protected:
    void SetUp() override
    {
        vt::test::qtApp();
        env_.set("VELTRANE_RES_DIR", res_.path().string());
        std::filesystem::create_directories(images());
    }
    // The folder the image loaders read, below the temporary resource folder.
    std::filesystem::path images() const { return res_.path() / "images"; }

    vt::test::TempFolder res_;
    // Declared after res_, env_ is destroyed first, while the folder it names still exists.
    vt::test::ScopedEnv env_;
};

}  // namespace

TEST_F(SkinImages, MissingFilesAreDrawnFromTheCompiledInArtwork)
{
    struct Case {
        QImage image;
        int width, height;
    };
    // With an empty images folder every image here is compiled in; sizes follow the density
    // suffix, such as the 48 by 48 class-1 spinner.
    const Case cases[] = {
        {skinIcon(138), 16, 16},
        {skinIcon(219), 24, 24},
        {skinIcon(1091), 32, 32},
        {skinPng(240), 122, 32},
        {skinPng(425), 366, 96},
        {skinLooseImage("loadingsso15.png"), 48, 48},
        {skinLooseImage("wavetop-dv25x.png"), 1500, 253},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.image.isNull());
        EXPECT_EQ(c.image.width(), c.width);
        EXPECT_EQ(c.image.height(), c.height);
    }
    // The close icon is drawn: some pixels are opaque, the corners are clear.
    const QImage close = skinIcon(138);
    // A clear corner and an opaque centre show the icon is really drawn, not a blank image of the
    // right size.
    EXPECT_EQ(qAlpha(close.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(close.pixel(8, 8)), 0);
}

TEST_F(SkinImages, AFileInTheImagesFolderWinsAndADamagedOneFallsBack)
{
    QImage red(5, 7, QImage::Format_ARGB32);
    red.fill(Qt::red);
    std::filesystem::create_directories(images() / "icons");
    // Saved as icons/138.png, the file that skinIcon(138) reads in preference to the compiled-in
    // art.
    ASSERT_TRUE(red.save(QString::fromStdString((images() / "icons" / "138.png").string())));
    const QImage fromDisk = skinIcon(138);
    EXPECT_EQ(fromDisk.size(), QSize(5, 7));
    EXPECT_EQ(QColor(fromDisk.pixel(2, 2)), QColor(Qt::red));

    // A file with the expected name but contents that can't be decoded.
    std::ofstream(images() / "loadingsso.png") << "not a png";
    const QImage damaged = skinLooseImage("loadingsso.png");
    EXPECT_EQ(damaged.size(), QSize(32, 32));  // the compiled-in spinner
}

TEST_F(SkinImages, UnknownAndEscapingPathsGiveNothing)
{
    // An id with neither a file nor compiled-in art gives a null image.
    EXPECT_TRUE(skinIcon(99999).isNull());
    EXPECT_FALSE(skinImageKnown("icons/99999.png"));
    EXPECT_TRUE(skinImageKnown("icons/138.png"));
    EXPECT_TRUE(skinLooseImage("customer-logo.png").isNull());

    // A file outside the images folder is never read, even if it exists.
    QImage blue(3, 3, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QString::fromStdString((res_.path() / "outside.png").string())));
    // Both a relative path climbing out with .. and an absolute path to the same existing file
    // give null images.
    EXPECT_TRUE(loadSkinImage("../outside.png").isNull());
    EXPECT_TRUE(loadSkinImage(QString::fromStdString((res_.path() / "outside.png").string())).isNull());
    EXPECT_FALSE(skinImageKnown("../outside.png"));
}

TEST_F(SkinImages, TheGeneratorWritesEveryImageOfTheManifest)
{
    // Reads the art sources from the source tree and writes only into the temporary images folder.
    const std::filesystem::path art = std::filesystem::path(VT_SOURCE_DIR) / "res" / "art";
    QStringList errors;
    const int written = renderArtFolder(QString::fromStdString(art.string()),
                                        QString::fromStdString(images().string()), &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // One written file per manifest entry, with no errors reported.
    EXPECT_EQ(written, static_cast<int>(builtinArtManifest().entries.size()));
    const QImage banner(QString::fromStdString((images() / "wavetop-dv15x.png").string()));
    // The class-1 banner file is 900 by 152.
    EXPECT_EQ(banner.size(), QSize(900, 152));
    // Rendered files and the compiled-in fallback draw the same picture.
    const QImage file(QString::fromStdString((images() / "icons" / "221.png").string()));
    EXPECT_EQ(file.convertToFormat(QImage::Format_ARGB32_Premultiplied), renderBuiltinArt("icons/221.png"));
}
