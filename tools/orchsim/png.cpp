/*
 * Builds PNG files in memory: a row buffer with one filter byte per row is deflated with zlib and
 * wrapped in IHDR, IDAT and IEND chunks after the PNG signature. makeLogoPng fills an RGBA buffer
 * in one colour, with alpha 255 for pixels inside the disc or bar and 0 outside; makeGrayPng
 * copies ready grey bytes. Both hand their rows to encodePng, which throws when compression fails.
 */
#include "tools/orchsim/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vt::orchsim {

namespace {

// Big-endian, as PNG stores every length and size.
void put32(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    // The CRC covers the four type bytes and the data but not the length, hence it is taken over
    // `typed`.
    put32(out, static_cast<uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

bool inside(int x, int y, int width, int height, LogoShape shape)
{
    // Pixel centres against a disc of the smaller side, or a bar with round ends.
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    // A bar's radius is half its height; e.g. width 100, height 20 gives radius 10.
    const double radius = (shape == LogoShape::Disc ? std::min(width, height) : height) / 2.0;
    const double centreY = height / 2.0;
    double centreX = width / 2.0;
    if (shape == LogoShape::Bar)
        centreX = std::min(std::max(cx, radius), width - radius);
    const double dx = cx - centreX;
    const double dy = cy - centreY;
    return dx * dx + dy * dy <= radius * radius;
}

// The file of filtered `rows` in colour type `colourType` (0 grey, 6 RGBA), 8 bits.
std::string encodePng(int width, int height, int colourType, const std::string& rows)
{
    // compressBound gives the worst-case size; compress2 then lowers packedSize to the real
    // length, which the IDAT chunk uses.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("the image cannot be compressed");

    std::string header;
    // IHDR is 13 bytes: width, height, bit depth, colour type and three method bytes.
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.push_back('\x08'); // 8 bits
    header.push_back(static_cast<char>(colourType));
    header += std::string("\x00\x00\x00", 3); // deflate, adaptive, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    chunk(png, "IEND", {});
    return png;
}

} // namespace

std::optional<uint32_t> parseColour(const std::string& text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    char* end = nullptr;
    // Reads the six hex digits; e.g. "#0095DA" gives 0x0095DA. `end` must reach the terminator, so
    // a non-hex character is refused.
    const unsigned long value = std::strtoul(text.c_str() + 1, &end, 16);
    if (*end != '\0')
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string makeLogoPng(int width, int height, uint32_t rgb, LogoShape shape)
{
    std::string rows;
    // Each row is one filter byte plus four bytes per pixel.
    rows.reserve(static_cast<size_t>(height) * (1 + 4 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0'); // filter: none
        for (int x = 0; x < width; ++x) {
            const bool on = inside(x, y, width, height, shape);
            rows.push_back(static_cast<char>(rgb >> 16));
            rows.push_back(static_cast<char>(rgb >> 8));
            rows.push_back(static_cast<char>(rgb));
            // The colour is written even where transparent; only alpha draws the shape.
            rows.push_back(static_cast<char>(on ? 0xFF : 0x00));
        }
    }
    return encodePng(width, height, 6, rows);
}

std::string makeGrayPng(int width, int height, const std::string& pixels)
{
    std::string rows;
    rows.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0'); // filter: none
        // `pixels` must hold width × height bytes; row y starts at byte y × width.
        rows.append(pixels, static_cast<size_t>(y) * width, static_cast<size_t>(width));
    }
    return encodePng(width, height, 0, rows);
}

} // namespace vt::orchsim
