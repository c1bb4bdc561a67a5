// What the upgrade dialog shows and does, without widgets: the controls of
// the normal and the forced offer, and the choices with their saves.
#pragma once

#include <string>

#include "updates/upgrade_check.h"

namespace vt::ui {

// Control numbers of the upgrade dialog.
inline constexpr int kUpgradeOk = 1;
inline constexpr int kUpgradeLaterButton = 2;
inline constexpr int kUpgradeForceOk = 1054;
inline constexpr int kUpgradeSkipButton = 1290;
inline constexpr int kUpgradeCaption = 1051;
inline constexpr int kUpgradePicture = 1052;
inline constexpr int kUpgradeNote = 1053;
inline constexpr int kUpgradeWarning = 1144;
inline constexpr int kUpgradeForceHeading = 1145;
inline constexpr int kUpgradeForceText = 1146;

// Results of the dialog.
inline constexpr int kUpgradeAccept = 1;
inline constexpr int kUpgradeLater = 2;
inline constexpr int kUpgradeSkip = 255;

struct UpgradeChoice {
    int result = kUpgradeLater;  // kUpgradeAccept, kUpgradeLater or kUpgradeSkip
    SaveOutcome save;            // of the "later" or "skip" save (saved when nothing was saved)
};

struct UpgradeView {
    bool forced = false;
    // Normal offer: 1, 2, 1290, 1051 and 1052. Forced: 1054, 1144, 1145, 1146.
    bool shows(int controlId) const;

    std::string caption;       // 1051 "New Version"
    std::string releaseNote;   // 1053, its backslashes already cleaned
    std::string accept;        // 1 and 1054
    std::string later;         // 2
    std::string skip;          // 1290 "Skip This Version"
    std::string forceHeading;  // 1145
    std::string forceText;     // 1146: 1476 from the main window, else 1475
};

class UpgradePresenter {
public:
    explicit UpgradePresenter(UpgradeInfo info);

    const UpgradeView& view() const { return view_; }
    const UpgradeInfo& info() const { return info_; }

    // The dialog's result for a command: 1 or 1054 (the one shown) → 1;
    // 2 (the button, the close button or Escape) → "later", saved unless
    // forced → 2; 1290 → "SkipVersion" saved → 255 (not in a forced offer,
    // which has no such button). 0 for any other command: the dialog stays.
    int choose(int command);

    int result() const { return result_; }
    const SaveOutcome& save() const { return save_; }

private:
    UpgradeInfo info_;
    UpgradeView view_;
    int result_ = 0;
    SaveOutcome save_;
};

}  // namespace vt::ui
