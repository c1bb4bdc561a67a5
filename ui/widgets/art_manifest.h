// The artwork manifest (res/art/manifest.tsv): which image files are drawn
// from which SVG source, at what size and with which colours.
//
// One line per image or image set, fields separated by blanks or tabs:
//   <path> <source.svg> <width> <height> [key=value ...]
// <path> is relative to the images folder and may hold one expansion:
//   {d}        the density suffixes "", "15", "2x", "25", "3x"
//   {dx}       the wave banner's suffixes "", "15x", "2x", "25x", "3x"
//   [a,b,...]  one image per listed part (numbers by density class)
// An expanded set takes width × 1, 1.5, 2, 2.5, 3 per member unless the
// width and height are lists ("16,18,24") with one size per member.
// key=value pairs replace "var(--key,fallback)" in the SVG text; a var
// without a value takes its fallback. '#' starts a comment line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::ui {

struct ArtEntry {
    std::string path;    // "icons/138.png", "loadingsso15.png"
    std::string source;  // "caption-close.svg"
    int width = 0;
    int height = 0;
    std::vector<std::pair<std::string, std::string>> params;
};

struct ArtManifest {
    std::vector<ArtEntry> entries;
    std::vector<std::string> errors;  // "line 12: ..." for lines that were skipped

    static ArtManifest parse(std::string_view text);
    const ArtEntry* find(std::string_view path) const;
};

// The SVG text with every "var(--key,fallback)" replaced by the entry's
// value for key, or by the fallback.
std::string applyArtParams(std::string_view svg, const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace vt::ui
