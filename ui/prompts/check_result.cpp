/*
 * Builds the non-blocking diagnosis outcome strip: a title, then a network row and an orchestrator
 * row, each pairing a success or error picture with a text. Both come from the check-line helpers
 * applied to the flags given at construction. The strip is a child widget of its owner that
 * deletes itself when closed, and placeOverOwner moves it to a fixed scaled spot.
 */
#include "ui/prompts/check_result.h"

#include <QLabel>

#include "ui/prompts/prompt_icons.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

constexpr int kPicture = 16;
constexpr int kRowHeight = 24;
constexpr int kTitleHeight = 28;

// Names the label control-<id>, for example control-1420 for the network picture.
QLabel* picture(QWidget* parent, int id, bool success, int side, const SkinScale& scale)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("control-%1").arg(id));
    label->setPixmap(QPixmap::fromImage(promptIcon(success ? PromptIcon::Success : PromptIcon::Error, side, scale)));
    return label;
}

}  // namespace

CCheckResultDlg::CCheckResultDlg(uint32_t flags, QWidget* owner)
    : CPromptDialog(kDialogId, 154, 59, 0, owner), flags_(flags)
{
    setWindowFlags(Qt::Widget);  // a strip inside the main window, not a window
    setAttribute(Qt::WA_DeleteOnClose);
    addText(kTitleId, QString::fromStdString(promptString(578)));
    const CheckResultLine network = networkCheckLine(flags);
    const CheckResultLine orch = orchestratorCheckLine(flags);
    networkPicture_ = picture(this, kNetworkPictureId, network.success, px(kPicture), skinScale());
    orchPicture_ = picture(this, kOrchPictureId, orch.success, px(kPicture), skinScale());
    addText(kNetworkTextId, QString::fromStdString(promptString(network.stringNumber)));
    addText(kOrchTextId, QString::fromStdString(promptString(orch.stringNumber)));
    layoutContent();
    placeOverOwner();
}

bool CCheckResultDlg::networkOk() const { return networkCheckLine(flags_).success; }

bool CCheckResultDlg::orchestratorOk() const { return orchestratorCheckLine(flags_).success; }

// As a child widget, the strip is moved relative to its owner: 171 + 12 scaled units from the
// owner's left and 10 from its top.
void CCheckResultDlg::placeOverOwner() { move(px(171 + 12), py(10)); }

void CCheckResultDlg::layoutContent()
{
    const int left = px(12);
    const int width = this->width() - 2 * left;
    if (CVCenterStatic* title = textControl(kTitleId))
        title->setGeometry(left, py(6), width, py(kTitleHeight));
    const int textLeft = left + px(kPicture) + px(8);
    // Rows start below the title band, so the network row begins at py(34) and the orchestrator
    // row py(24) lower.
    int top = py(6 + kTitleHeight);
    for (auto [picture, textId] : {std::pair{networkPicture_, kNetworkTextId}, std::pair{orchPicture_, kOrchTextId}}) {
        // The picture is centred vertically in its row, for example (24 − 16) / 2 = 4 when both
        // scales are equal; the row height is scaled by py and the picture side by px.
        if (picture)
            picture->setGeometry(left, top + (py(kRowHeight) - px(kPicture)) / 2, px(kPicture), px(kPicture));
        if (CVCenterStatic* text = textControl(textId))
            text->setGeometry(textLeft, top, width - (textLeft - left), py(kRowHeight));
        top += py(kRowHeight);
    }
}

}  // namespace vt::ui
