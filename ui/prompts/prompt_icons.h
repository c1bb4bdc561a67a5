// The small pictures of the prompts (error, success, warning), drawn at the
// screen's density so that they stay sharp at every scale.
#pragma once

#include <QImage>

#include "ui/widgets/skin_scale.h"

namespace vt::ui {

enum class PromptIcon { Error, Success, Warning };

// A square picture `side` logical pixels wide for the scale's device ratio.
QImage promptIcon(PromptIcon icon, int side, const SkinScale& scale);

}  // namespace vt::ui
