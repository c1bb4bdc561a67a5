// What a login window started by a relaunch tells the user: the texts its
// top prompt shows one after the other (each replaces the one before, so the
// last stays), from the relaunch switches of its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/shell/relaunch_switches.h"

namespace vt::ui {

// The reason notice is given only after the privacy policy was accepted
// ("AgreePrivacyPolicy" 1); the token notice (221, 218) always. The OS
// notice (1268) appears only when the stored "OsList" still refuses this
// machine. Numbers without a text give nothing.
std::vector<std::string> relaunchNoticeTexts(const RelaunchSwitches& switches, int32_t agreePrivacyPolicy);

}  // namespace vt::ui
