// The numbers of their own texts
// (res/strings/*-dialogs.tsv) that the orchestrator's texts do not cover.
#pragma once

#include <cstdint>
#include <string>

// NumberedText and NumberedTextFormat give the texts in the UI language.
#include "core/string_table.h"

namespace vt::ui {

inline constexpr uint32_t kStrNewVersion = 9101;       // upgrade caption 1051
inline constexpr uint32_t kStrUpgradeNow = 9102;       // accept buttons 1 and 1054
inline constexpr uint32_t kStrLater = 9103;            // button 2
inline constexpr uint32_t kStrSkipVersion = 9104;      // button 1290
inline constexpr uint32_t kStrUpgradeRequired = 9105;  // forced offer heading 1145
inline constexpr uint32_t kStrReleaseNoteName = 9110;  // accessible name of the release note
inline constexpr uint32_t kStrProgressName = 9111;     // accessible name of the progress bar
inline constexpr uint32_t kStrNoticeName = 9112;       // accessible name of the notice text
inline constexpr uint32_t kStrWarningName = 9113;      // accessible name of the warning picture
inline constexpr uint32_t kStrNewVersionPicture = 9114;

}  // namespace vt::ui
