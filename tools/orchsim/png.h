// A tiny PNG writer for the customer logos orchsim serves: RGBA, one colour,
// either a disc (the picture logo) or a rounded bar (the text logo).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::orchsim {

enum class LogoShape { Disc, Bar };

// "#RRGGBB" as 0xRRGGBB, or nullopt.
std::optional<uint32_t> parseColour(const std::string& text);
// The PNG file's bytes.
std::string makeLogoPng(int width, int height, uint32_t rgb, LogoShape shape);
// A greyscale PNG of `pixels` (width × height bytes, row by row).
std::string makeGrayPng(int width, int height, const std::string& pixels);

} // namespace vt::orchsim
