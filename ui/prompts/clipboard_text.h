// Unicode text onto the system clipboard, with the failure steps the log
// names. The Qt clipboard reports no failure itself: the text is read back,
// and a clipboard that does not hold it afterwards counts as a failed set.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace vt::ui {

enum class ClipboardStep { None, Open, Empty, Alloc, Set };

struct ClipboardResult {
    ClipboardStep failed = ClipboardStep::None;
    uint32_t error = 0;
    bool ok() const { return failed == ClipboardStep::None; }
};

using ClipboardWriter = std::function<ClipboardResult(const QString& text)>;

ClipboardResult putTextOnClipboard(const QString& text);

// "Can not open the Clipboard, error code=%u", "Can not empty the Clipboard,
// error code=%u", "Can not alloc memory, error code=%u" or "Unable to set
// Clipboard data, error code=%u" at ERROR; nothing for success.
void logClipboardFailure(const ClipboardResult& result);

}  // namespace vt::ui
