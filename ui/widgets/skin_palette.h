// The skin's colours (0xRRGGBB). The same few recur in every window.
#pragma once

#include <cstdint>

namespace vt::ui::palette {

inline constexpr uint32_t kBrandBlue = 0x0095DA;      // primary buttons, focus borders, main band, ticks
inline constexpr uint32_t kLightBackground = 0xF5FAFF;  // login and main windows, edit boxes
inline constexpr uint32_t kOutline = 0xD4DFEB;        // 1-pixel outlines of windows, boxes, ticks
inline constexpr uint32_t kText = 0x354052;           // default text
inline constexpr uint32_t kDisabledPrimary = 0xEBF3F9;  // background of a disabled primary button
inline constexpr uint32_t kGreyText = 0x999999;       // secondary text
inline constexpr uint32_t kLinkBlue = 0x3AA2EB;       // link-blue text buttons
inline constexpr uint32_t kPlaceholder = 0xC0C0C0;    // placeholder text
inline constexpr uint32_t kAltOutline = 0xC8D4E1;     // alternative edit outline
inline constexpr uint32_t kGreyPanel = 0xF3F3F3;      // light grey panels
inline constexpr uint32_t kWhite = 0xFFFFFF;          // cards and prompt backgrounds

// Never drawn: in a button's colour fields it means "transparent".
inline constexpr uint32_t kTransparent = 0xFF00FF;

// Timeline texts.
inline constexpr uint32_t kGreen = 0x6EBC66;
inline constexpr uint32_t kRed = 0xFF5555;
inline constexpr uint32_t kOrange = 0xFFB41F;
inline constexpr uint32_t kTimelineGrey = 0xB6B6B6;

}  // namespace vt::ui::palette
