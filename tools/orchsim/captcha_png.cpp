/*
 * Draws a CAPTCHA text into a buffer with one grey byte per pixel and hands it to makeGrayPng to
 * encode. Each character is looked up in kGlyphs by glyphOf, without regard to case, and each ink
 * cell of its 5 × 7 grid becomes a kScale × kScale square inside a margin. Two diagonal grey lines
 * go in first and the ink over them. drawableCaptcha uses the same lookup, so a caller can turn
 * away text that would come out with blank cells.
 */
#include "tools/orchsim/captcha_png.h"

#include <cctype>
#include <cstring>

#include "tools/orchsim/png.h"

namespace vt::orchsim {

namespace {

// The row strings of kGlyphs are indexed up to kGlyphWidth and kGlyphHeight with no length check,
// so each must hold exactly this many characters and rows.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kScale = 4;
constexpr int kMargin = 8;

struct Glyph {
    char character;
    const char* rows[kGlyphHeight];
};

// '#' is ink.
constexpr Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
};

// Upper-cases first, so 'a' finds 'A'; the cast through unsigned char keeps toupper defined for
// bytes above 127. Scans the table in order and gives nullptr for any character it lacks.
const Glyph* glyphOf(char character)
{
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    for (const Glyph& glyph : kGlyphs)
        if (glyph.character == wanted)
            return &glyph;
    return nullptr;
}

} // namespace

// Empty text counts as drawable, since no character fails the lookup.
bool drawableCaptcha(const std::string& text)
{
    for (const char c : text)
        if (!glyphOf(c))
            return false;
    return true;
}

std::string makeCaptchaPng(const std::string& text)
{
    // Each character cell is a glyph plus one blank spacer column, scaled. For "A7": cell = (5 +
    // 1) × 4 = 24, width = 2 × 8 + 2 × 24 = 64, height = 2 × 8 + 7 × 4 = 44.
    const int cell = (kGlyphWidth + 1) * kScale;
    const int width = kMargin * 2 + cell * static_cast<int>(text.size());
    const int height = kMargin * 2 + kGlyphHeight * kScale;
    std::string pixels(static_cast<size_t>(width) * height, static_cast<char>(0xF0));
    // Drops any point outside the canvas, so the line and glyph loops need no clipping of their
    // own.
    auto put = [&](int x, int y, unsigned char value) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<size_t>(y) * width + x] = static_cast<char>(value);
    };
    // Two grey lines across, so that the picture is not a plain font sheet.
    for (int x = 0; x < width; ++x) {
        // The first line runs down from the top margin to the bottom margin across the width and
        // the second runs up. With height 44 and width 64, x = 32 gives y = 8 + 32 × 28 / 64 = 22
        // for both, so they cross in the middle.
        put(x, kMargin + x * (height - 2 * kMargin) / width, 0xB0);
        put(x, height - kMargin - x * (height - 2 * kMargin) / width, 0xB0);
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = glyphOf(text[i]);
        // An unknown character keeps its cell but leaves it blank, so the characters after it stay
        // in place.
        if (!glyph)
            continue;
        const int left = kMargin + static_cast<int>(i) * cell;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (glyph->rows[row][column] == '#')
                    for (int dy = 0; dy < kScale; ++dy)
                        for (int dx = 0; dx < kScale; ++dx)
                            put(left + column * kScale + dx, kMargin + row * kScale + dy, 0x20);
    }
    return makeGrayPng(width, height, pixels);
}

} // namespace vt::orchsim
