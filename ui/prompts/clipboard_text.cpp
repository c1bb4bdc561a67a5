/*
 * Puts text on the Qt clipboard and turns a failed step into one ERROR log line.
 * putTextOnClipboard reports its outcome as a ClipboardResult. logClipboardFailure maps that
 * result's step to a message that carries the error number, and logs nothing for success.
 */
#include "ui/prompts/clipboard_text.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/client_log.h"
#include "core/text.h"

namespace vt::ui {

namespace {

constexpr uint32_t kErrorClipboardNotOpen = 1418;  // the system's "clipboard not open"

}  // namespace

ClipboardResult putTextOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With no application clipboard the Open step fails; both failing steps here carry the same
    // error number.
    if (!clipboard)
        return {ClipboardStep::Open, kErrorClipboardNotOpen};
    clipboard->setText(text, QClipboard::Clipboard);
    // Setting reports nothing, so the text is read back, and any difference from what was set
    // counts as a failed Set.
    if (clipboard->text(QClipboard::Clipboard) != text)
        return {ClipboardStep::Set, kErrorClipboardNotOpen};
    // A default result has step None and error 0, so ok() is true.
    return {};
}

void logClipboardFailure(const ClipboardResult& result)
{
    const char* pattern = nullptr;
    // None returns before logging; each of the other four steps picks a pattern with one %u for
    // the error number.
    switch (result.failed) {
    case ClipboardStep::None:
        return;
    case ClipboardStep::Open:
        pattern = "Can not open the Clipboard, error code=%u";
        break;
    case ClipboardStep::Empty:
        pattern = "Can not empty the Clipboard, error code=%u";
        break;
    case ClipboardStep::Alloc:
        pattern = "Can not alloc memory, error code=%u";
        break;
    case ClipboardStep::Set:
        pattern = "Unable to set Clipboard data, error code=%u";
        break;
    }
    ClientLog::write(format(pattern, result.error), LogLevel::Error);
}

}  // namespace vt::ui
