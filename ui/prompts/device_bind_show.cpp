/*
 * Builds the device binding notice: three text lines (notice, device, account) and OK and cancel
 * buttons, placed by layoutContent inside the frame's content area. OK writes clipboardText()
 * through writer_, which defaults to the system clipboard. A failed write is logged and the
 * command is dropped, so the dialog stays open; otherwise the frame handles the command.
 */
#include "ui/prompts/device_bind_show.h"

#include <QFontMetrics>

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

QString labelled(uint32_t label, const QString& value)
{
    // The label's numbered text, a colon and a blank, then the value; a number without a text
    // leaves just ": " before the value.
    return QString::fromStdString(promptString(label)) + QStringLiteral(": ") + value;
}

}  // namespace

CDlgDeviceBindShow::CDlgDeviceBindShow(const QString& userName, const QString& deviceId, QWidget* parent)
    : CPromptDialog(kDialogId, 268, 120, kCaptionClose | kCaptionIcon, parent), userName_(userName),
      deviceId_(deviceId)
{
    addText(kNoticeId, QString::fromStdString(promptString(1317)));
    addText(kDeviceId, labelled(1318, deviceId_));
    addText(kUserId, labelled(164, userName_));
    addButton(kCommandOk, QString::fromStdString(promptString(1319)), ButtonLook::Primary);
    addButton(kCommandCancel, QString::fromStdString(promptString(192)), ButtonLook::Secondary);
    // The text controls exist only from here on; later size changes lay them out again through
    // resizeEvent.
    layoutContent();
}

QString CDlgDeviceBindShow::clipboardText() const
{
    // Both lines end in CRLF, e.g. user "u" and device "d" give "u\r\nd\r\n".
    return userName_ + QStringLiteral("\r\n") + deviceId_ + QStringLiteral("\r\n");
}

void CDlgDeviceBindShow::onCommand(int command)
{
    if (command == kCommandOk) {
        const ClipboardResult result = writer_(clipboardText());
        if (!result.ok()) {
            logClipboardFailure(result);
            // Returning before the base onCommand keeps OK from accepting the dialog.
            return;  // stays open
        }
    }
    // Cancel, other commands and a successful OK all reach the frame, where OK accepts.
    CPromptDialog::onCommand(command);
}

void CDlgDeviceBindShow::layoutContent()
{
    // The account and device lines take the height their text needs (a long
    // device identification wraps); the notice has the rest, above them.
    const QRect area = contentRect();
    const QFontMetrics metrics(font());
    const auto needed = [&](CVCenterStatic* control) {
        // Height of the text wrapped at the area's width inside a very tall box, so the result is
        // never clipped; a missing control takes no height.
        return control ? metrics.boundingRect(QRect(0, 0, area.width(), 1 << 20), Qt::TextWordWrap, control->text())
                             .height()
                       : 0;
    };
    CVCenterStatic* user = textControl(kUserId);
    CVCenterStatic* device = textControl(kDeviceId);
    const int userHeight = needed(user);
    const int deviceHeight = needed(device);
    // One past the area's last row, so the device line ends exactly at the bottom edge and the
    // account line sits directly above it.
    const int bottom = area.bottom() + 1;
    if (device)
        device->setGeometry(area.left(), bottom - deviceHeight, area.width(), deviceHeight);
    if (user)
        user->setGeometry(area.left(), bottom - deviceHeight - userHeight, area.width(), userHeight);
    if (CVCenterStatic* notice = textControl(kNoticeId))
        notice->setGeometry(area.left(), area.top(), area.width(),
                            std::max(1, area.height() - userHeight - deviceHeight - py(4)));
}

}  // namespace vt::ui
