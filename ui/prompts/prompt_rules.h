// The rules of the prompt dialogs that need no window: the top prompt's
// kinds and its two-line break, and which text each prompt shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::ui {

// Top prompt kinds.
inline constexpr int kPromptError = 0;
inline constexpr int kPromptSuccess = 1;
inline constexpr int kPromptWarning = 2;
inline constexpr int kPromptPlain = 3;

inline constexpr int kTopPromptTimer = 10019;
inline constexpr int kTopPromptAutoCloseMs = 4000;

struct PromptKindLook {
    bool icon = false;            // the kind's icon before the text
    uint32_t textColor = 0;       // 0xRRGGBB
    bool closesByItself = false;  // after kTopPromptAutoCloseMs
};

// 0 error: icon, #FF5555, stays; 1 success: icon, #354052, closes itself;
// 2 warning: icon, #FFAA00, stays; 3 plain: no icon, the default text colour,
// closes itself. Any other kind looks like a plain one.
PromptKindLook promptKindLook(int kind);

// Where a top prompt text that is too wide for one line breaks: after the
// first blank or full-width comma "，" at or after its middle (in UTF-16
// code units); the index where the second line starts. Nothing when there
// is no such character: the text stays on one line.
std::optional<size_t> topPromptBreak(std::u16string_view text);

// Stop prompt: form 0 (stop the connection) string 238 formatted with
// "KVT PEXLIN", form 1 (quit) string 1244.
std::string stopPromptText(int form);

// Repair offer text by code: 12031 → 1376, 13 → 1610, 4320 → 1644 (1645 on
// Windows 6.x), anything else string 1121 formatted with the code.
std::string repairOfferText(uint32_t code, bool windows6);

// Check result lines: bit 1 of the diagnosis flags → network line success
// (string 227) else failure (229); bit 0x10 → orchestrator line success
// (228) else failure (231).
struct CheckResultLine {
    bool success = false;
    uint32_t stringNumber = 0;
};
CheckResultLine networkCheckLine(uint32_t flags);
CheckResultLine orchestratorCheckLine(uint32_t flags);

// The numbered text, or "" when no table has it.
std::string promptString(uint32_t number);

}  // namespace vt::ui
