/*
 * Tests the artwork manifest parser and the SVG parameter filler. Each manifest line gives an
 * output path, an SVG source, width and height lists and optional key=value parameters; `{d}` and
 * `{dx}` in a path expand to one entry per density, and a `[a,b,...]` list expands to one numbered
 * file per item. `ArtManifest::parse` keeps the good entries and records one error per bad line,
 * each starting with "line N:". `applyArtParams` replaces `var(--name,fallback)` in SVG text with
 * a given value or its fallback. The last test checks the project's real manifest against the file
 * names that the skin_metrics helpers produce for the windows.
 */
#include "ui/widgets/art_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/widgets/skin_metrics.h"

using namespace vt::ui;

namespace {

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, not an
// exception.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Densities run 1, 1.5, 2, 2.5 and 3 times the base size, with halves rounded up: 101 high becomes
// 152 at 1.5x and 253 at 2.5x. A number list with one size pair gives its items to the densities
// in order, so 240 is 1x and 425 is 3x. Size lists such as 16,18,24 give each item its own size
// instead.
TEST(ArtManifest, ExpandsDensitySetsAndNumberLists)
{
    const auto manifest = ArtManifest::parse(
        "# comment\n"
        "\n"
        "loadingsso{d}.png  spinner.svg  32 32\n"
        "wavetop-dv{dx}.png wave.svg     600 101\n"
        "png/[240,217,216,424,425].png logo.svg 122 32 text=#FFFFFF\n"
        "icons/[138,218,219].png close.svg 16,18,24 16,18,24 fg=#999999 bg=#EBF3F9\n"
        "icons/128.png tray.svg 32 32\n");
    EXPECT_TRUE(manifest.errors.empty());
    // 19 entries are 5 for `{d}`, 5 for `{dx}`, 5 for the five-number list, 3 for the three icons
    // and 1 plain line.
    ASSERT_EQ(manifest.entries.size(), 19u);

    struct Case {
        const char* path;
        int width, height;
    };
    // `{d}` yields the suffixes "", 15, 2x, 25 and 3x, while `{dx}` yields "", 15x, 2x, 25x and
    // 3x. For example, loadingsso at 32 times 2.5 gives loadingsso25.png at 80x80.
    const Case cases[] = {
        {"loadingsso.png", 32, 32},     {"loadingsso15.png", 48, 48},    {"loadingsso2x.png", 64, 64},
        {"loadingsso25.png", 80, 80},   {"loadingsso3x.png", 96, 96},    {"wavetop-dv.png", 600, 101},
        {"wavetop-dv15x.png", 900, 152}, {"wavetop-dv2x.png", 1200, 202}, {"wavetop-dv25x.png", 1500, 253},
        {"wavetop-dv3x.png", 1800, 303}, {"png/240.png", 122, 32},        {"png/217.png", 183, 48},
        {"png/425.png", 366, 96},        {"icons/138.png", 16, 16},       {"icons/218.png", 18, 18},
        {"icons/219.png", 24, 24},       {"icons/128.png", 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ArtEntry* entry = manifest.find(c.path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->width, c.width);
        EXPECT_EQ(entry->height, c.height);
    }
    const ArtEntry* close = manifest.find("icons/218.png");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->source, "close.svg");
    // Parameters keep their line order, so fg is index 0 and bg is index 1.
    ASSERT_EQ(close->params.size(), 2u);
    EXPECT_EQ(close->params[1].first, "bg");
    EXPECT_EQ(close->params[1].second, "#EBF3F9");
    // Only the expanded names are stored; the pattern itself cannot be looked up.
    EXPECT_EQ(manifest.find("loadingsso{d}.png"), nullptr);
}

TEST(ArtManifest, SkipsMalformedLinesWithTheirNumber)
{
    const auto manifest = ArtManifest::parse(
        "ok.png a.svg 10 10\n"
        "short.png a.svg 10\n"
        "bad.png a.svg ten 10\n"
        "../escape.png a.svg 10 10\n"
        "list/[1,2].png a.svg 10,12,14 10,12,14\n"
        "twice{d}/x{d}.png a.svg 10 10\n"
        "param.png a.svg 10 10 novalue\n"
        "abs.png /etc/a.svg 10 10\n");
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(manifest.entries[0].path, "ok.png");
    ASSERT_EQ(manifest.errors.size(), 7u);
    // `rfind(prefix, 0) == 0` is the starts-with test: it searches only from position 0.
    EXPECT_EQ(manifest.errors[0].rfind("line 2:", 0), 0u);
    EXPECT_EQ(manifest.errors[6].rfind("line 8:", 0), 0u);
}

// A value given for a name wins; otherwise the fallback after the comma is used, trimmed of
// leading blanks ("var(--o, 1)" becomes "1"). Text without `var(` is unchanged, and an
// unterminated `var(` is left as written.
TEST(ArtManifest, ParametersReplaceVarsAndFallbacksFillTheRest)
{
    const std::string svg = R"svg(<path stroke="var(--fg,#999999)" fill="var(--bg,none)" opacity="var(--o, 1)"/>)svg";
    EXPECT_EQ(applyArtParams(svg, {{"fg", "#0095DA"}}), R"svg(<path stroke="#0095DA" fill="none" opacity="1"/>)svg");
    EXPECT_EQ(applyArtParams(svg, {}), R"svg(<path stroke="#999999" fill="none" opacity="1"/>)svg");
    EXPECT_EQ(applyArtParams("no vars here", {{"fg", "x"}}), "no vars here");
    EXPECT_EQ(applyArtParams("broken var(--fg", {}), "broken var(--fg");
}

// The project's own manifest: it parses cleanly, every source exists, and
// every image the windows name by number or file name is in it.
TEST(ArtManifest, ProjectArtworkCoversEveryImageTheWindowsName)
{
    // VT_SOURCE_DIR points the test at the source tree, so it reads the real files, not copies.
    const std::filesystem::path art = std::filesystem::path(VT_SOURCE_DIR) / "res" / "art";
    const auto manifest = ArtManifest::parse(readText(art / "manifest.tsv"));
    // The streamed `front()` is evaluated only when the check fails, so it never runs on an empty
    // error list.
    EXPECT_TRUE(manifest.errors.empty()) << manifest.errors.front();
    for (const auto& entry : manifest.entries)
        EXPECT_TRUE(std::filesystem::exists(art / entry.source)) << entry.source;

    std::vector<std::string> wanted;
    // Every caption kind at densities 0 to 2 contributes every icon number its spec lists. The
    // spec is dereferenced, so each of these bits must have a spec.
    for (uint32_t bit : {kCaptionClose, kCaptionMinimize, kCaptionAbout, kCaptionCloseLight, kCaptionCloseSmall}) {
        for (int density = 0; density <= 2; ++density) {
            const auto spec = captionButtonSpec(bit, density);
            for (int icon : spec->icons)
                wanted.push_back("icons/" + std::to_string(icon) + ".png");
        }
    }
    for (int number : {128, 1091, 479, 482, 483})
        wanted.push_back("icons/" + std::to_string(number) + ".png");
    for (int number : {240, 217, 216, 424, 425})
        wanted.push_back("png/" + std::to_string(number) + ".png");
    // Densities 0 to 4 match the five files a `{d}` line expands to.
    for (int density = 0; density <= 4; ++density) {
        for (const char* base : {"loadingsso", "anim", "pelko-round", "logo", "loading", "waiting", "refresh"})
            wanted.push_back(densityFileName(base, density));
        wanted.push_back(waveBannerFileName(density));
    }
    for (const auto& path : wanted)
        EXPECT_NE(manifest.find(path), nullptr) << path;

    // Every path appears once: two lines drawing the same file would be a mistake.
    for (size_t i = 0; i < manifest.entries.size(); ++i) {
        for (size_t j = i + 1; j < manifest.entries.size(); ++j)
            EXPECT_NE(manifest.entries[i].path, manifest.entries[j].path);
    }
}
