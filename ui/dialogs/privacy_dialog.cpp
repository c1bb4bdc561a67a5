/*
 * The privacy policy dialog: a title, date, heading and intro, an agree sentence that holds two
 * links, a refuse note, and Accept and Refuse buttons. Its texts and URLs come from
 * PrivacyPresenter, which also records the choice. answer() copies from the presenter whether the
 * user accepted, whether the choice was saved, any save error and the failure text. Escape is
 * swallowed, so only the two buttons close the dialog.
 */
#include "ui/dialogs/privacy_dialog.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include "ui/dialogs/dialog_controls.h"
#include "ui/dialogs/privacy_presenter.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

// Unscaled pixel layout.
constexpr int kWidth = 440;
constexpr int kHeight = 330;
constexpr int kMargin = 30;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 32;
constexpr int kButtonGap = 12;

}  // namespace

CPrivacyPolicyDlg::CPrivacyPolicyDlg(const std::string& latestVersion, QWidget* parent)
    : CSkinDialog(kDialogId, kStyleWhite, 0, parent), presenter_(std::make_unique<PrivacyPresenter>(latestVersion))
{
    installDialogAccessibility();
    const PrivacyView& view = presenter_->view();
    setWindowTitle(qs(view.title));
    setFont(dialogFont(this, 14, 17));
    const QFont text = font();
    addLabel(this, kPrivacyTitle, view.title, dialogFont(this, 18, 20, true), palette::kText, Qt::AlignHCenter);
    addLabel(this, kPrivacyDate, view.date, dialogFont(this, 13, 15), palette::kGreyText, Qt::AlignHCenter);
    addLabel(this, kPrivacyHeading, view.heading, dialogFont(this, 14, 17, true), palette::kText);
    addLabel(this, kPrivacyIntro, view.intro, text, palette::kText);
    addLabel(this, kPrivacyAgreeLead, view.agreeLead, text, palette::kText);
    addLabel(this, kPrivacyAnd, view.andText, text, palette::kText);
    addLabel(this, kPrivacyRefuseNote, view.refuseNote, dialogFont(this, 13, 15), palette::kGreyText);

    const QColor linkColor = skinColor(kPrivacyLinkColor);
    // Both links get the same color in all three arguments, so their look never changes.
    for (const auto& [id, caption, url] : {std::tuple{kPrivacyPolicyLink, view.policyLink, view.policyUrl},
                                           std::tuple{kPrivacyAgreementLink, view.agreementLink, view.agreementUrl}}) {
        auto* link = new CHyperlink(this);
        link->setObjectName(QStringLiteral("control-%1").arg(id));
        link->setFont(text);
        link->setText(qs(caption));
        link->setAddress(qs(url));
        link->setLinkColors(linkColor, linkColor, linkColor);
    }

    const auto command = [this](int id) { onCommand(id); };
    CImageButton* acceptButton = addCommandButton(this, kPrivacyAccept, view.accept, ButtonLook::Primary, command);
    acceptButton->setDefault(true);
    acceptButton->setFocus();  // Enter accepts; the links are reached with Tab
    addCommandButton(this, kPrivacyRefuse, view.refuse, ButtonLook::Secondary, command);
    setFixedSize(px(kWidth), py(kHeight));
    layoutControls();
}

CPrivacyPolicyDlg::~CPrivacyPolicyDlg() = default;

PrivacyAnswer CPrivacyPolicyDlg::answer() const
{
    PrivacyAnswer answer;
    answer.accepted = presenter_->accepted();
    answer.saved = presenter_->saved();
    answer.saveError = presenter_->saveError();
    answer.failureText = qs(presenter_->failureText());
    return answer;
}

CImageButton* CPrivacyPolicyDlg::button(int command) const { return controlOf<CImageButton>(this, command); }

CHyperlink* CPrivacyPolicyDlg::link(int controlId) const { return controlOf<CHyperlink>(this, controlId); }

void CPrivacyPolicyDlg::onCommand(int command)
{
    // The presenter records the choice before the dialog closes, so answer() sees it. Other
    // commands are not passed to the base and do nothing.
    if (command == kPrivacyAccept) {
        presenter_->accept();
        accept();
    } else if (command == kPrivacyRefuse) {
        presenter_->refuse();
        reject();
    }
}

void CPrivacyPolicyDlg::keyPressEvent(QKeyEvent* event)
{
    // Refusing ends the program: only the button does it, never a stray Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

void CPrivacyPolicyDlg::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    layoutControls();
}

// The agree sentence flows: labels are measured by their text width plus 2, links by their size
// hint, and each item is capped at the content width. An item wraps only when it is not first on
// its row. Example with scaling at 1 and content from 30 to 410: a lead of 200 ends at 230 and the
// next x is 234. A link of 120 ends at 354, and "and" of 30 ends at 388. An agreement link of 100
// would reach 492, so it wraps to x 30 at top 184.
void CPrivacyPolicyDlg::layoutControls()
{
    const int left = px(kMargin);
    const int width = this->width() - 2 * left;
    const auto place = [&](int id, int top, int height) {
        if (QWidget* control = controlOf<QWidget>(this, id))
            control->setGeometry(left, py(top), width, py(height));
    };
    place(kPrivacyTitle, 28, 30);
    place(kPrivacyDate, 58, 20);
    place(kPrivacyHeading, 92, 22);
    place(kPrivacyIntro, 116, 42);

    // "By accepting, you agree to" <policy> "and" <agreement>: one row,
    // continued on the next where it does not fit.
    int x = left;
    int top = py(162);
    const int row = py(22);
    const int gap = px(4);
    for (int id : {kPrivacyAgreeLead, kPrivacyPolicyLink, kPrivacyAnd, kPrivacyAgreementLink}) {
        QWidget* control = controlOf<QWidget>(this, id);
        if (!control)
            continue;
        const auto* label = qobject_cast<CVCenterStatic*>(control);
        const int wanted = label ? QFontMetrics(label->font()).horizontalAdvance(label->text()) + px(2)
                                 : control->sizeHint().width();
        const int itemWidth = std::min(wanted, width);
        if (x > left && x + itemWidth > left + width) {
            x = left;
            top += row;
        }
        control->setGeometry(x, top, itemWidth, row);
        x += itemWidth + gap;
    }
    // The note follows the sentence's last row, so it moves down when the sentence wraps.
    if (QWidget* note = controlOf<QWidget>(this, kPrivacyRefuseNote))
        note->setGeometry(left, top + row + py(10), width, py(40));

    // Buttons are placed from right to left. At scale 1, Accept spans 310 to 410 and Refuse starts
    // at 310 - 112 = 198.
    int right = this->width() - left;
    const int buttonTop = height() - py(kMargin) - py(kButtonHeight);
    for (int id : {kPrivacyAccept, kPrivacyRefuse}) {
        if (QWidget* control = controlOf<QWidget>(this, id))
            control->setGeometry(right - px(kButtonWidth), buttonTop, px(kButtonWidth), py(kButtonHeight));
        right -= px(kButtonWidth) + px(kButtonGap);
    }
}

// The dialog lives on this stack frame, and its answer is read once the modal run ends.
PrivacyAnswer showPrivacyDialog(QWidget* owner, const std::string& latestVersion)
{
    CPrivacyPolicyDlg dialog(latestVersion, owner);
    execOverOwner(dialog, owner);
    return dialog.answer();
}

}  // namespace vt::ui
