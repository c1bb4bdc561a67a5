// The login window's controls: making them, placing them, and showing the
// look the presenter decided.
#include <QLabel>

#include "core/host_facts.h"
#include "core/text.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/login/sub_team.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/dialogs/otp_bind_page.h"
#include "ui/login/login_pages.h"

namespace vt::ui {

namespace {

constexpr uint32_t kBlue = 0x0095DA;
constexpr uint32_t kDark = 0x354052;
constexpr uint32_t kButtonWhite = 0xF5FAFF;
constexpr uint32_t kButtonPressed = 0xE7F3FF;

// Every caption, placeholder and accessible name is looked up by its number through promptString.
QString text(uint32_t number) { return QString::fromStdString(promptString(number)); }

// Builds an image name from a stem and the density: "icons/back" becomes "icons/back" +
// densitySuffix(d) + ".png".
QString densityName(const char* stem, int density)
{
    const std::string_view suffix = densitySuffix(density);
    return QString::fromLatin1(stem) + QString::fromLatin1(suffix.data(), static_cast<int>(suffix.size())) +
           QStringLiteral(".png");
}

void signOnLook(CImageButton* button, bool pressed)
{
    // Only the first and fourth state colours depend on pressed. The second and third always use
    // the pressed colour, so a pressed button shows the pressed colour in every state.
    const QColor back = skinColor(pressed ? kButtonPressed : kButtonWhite);
    button->setStateColors(back, skinColor(kButtonPressed), skinColor(kButtonPressed), back);
}

}  // namespace

// ---------------------------------------------------------------- controls

CImageButton* CLoginDlg::addButton(int command, const QString& caption, const QString& accessibleName)
{
    auto* button = new CImageButton(caption, this, command);
    // The object name is the command number. QMap::insert replaces any earlier button that had the
    // same command.
    button->setObjectName(QString::number(command));
    // When no accessible name is given, the caption is used.
    button->setAccessibleName(accessibleName.isEmpty() ? caption : accessibleName);
    buttons_.insert(command, button);
    return button;
}

QLabel* CLoginDlg::addLabel(const QString& caption, const QString& accessibleName)
{
    auto* label = new QLabel(caption, this);
    // Labels use the same fallback: an empty accessible name means the caption is used.
    label->setAccessibleName(accessibleName.isEmpty() ? caption : accessibleName);
    label->setStyleSheet(QStringLiteral("color: #354052; background: transparent;"));
    return label;
}

void CLoginDlg::createControls()
{
    // The text of every control without a font of its own (labels, the
    // hosted pages) grows with the skin scale, as the boxes and buttons do;
    // set before the controls exist, so that their style sheets start from it.
    setFont(skinFont(this, 12, skinScale()));
    // The density picks each image variant and the logo index.
    const int d = density();
    // Shared setup for the three text boxes. The placeholder string number also gives each box its
    // accessible name.
    const auto edit = [&](int id, uint32_t placeholder, const char* icon, const char* iconFocus) {
        auto* box = new CImageEdit(this, id);
        box->setObjectName(QString::number(id));
        box->setPlaceholder(text(placeholder));
        box->setAccessibleName(text(placeholder));
        box->setLeftPadding(px(3));
        box->setBackgroundColor(skinColor(0xF5FAFF));
        box->setOutlineColor(skinColor(0xD4DFEB));
        box->setFocusOutlineColor(QColor());
        box->setInnerIcon(loadSkinImage(densityName(icon, d)), loadSkinImage(densityName(iconFocus, d)), px(16),
                          false);
        return box;
    };
    customer_ = edit(kBoxCustomer, 163, "icons/edit-customer", "icons/edit-customer-focus");
    user_ = edit(kBoxUser, 164, "icons/edit-user", "icons/edit-user-focus");
    password_ = edit(kBoxPassword, 165, "icons/edit-password", "icons/edit-password-focus");
    password_->setPasswordChar(QChar(0x25CF));
    for (int i = 0; i < kDigitCount; ++i) {
        auto* digit = new CImageEdit(this, kDigitBoxes[i]);
        digit->setObjectName(QString::number(kDigitBoxes[i]));
        digit->setAccessibleName(QStringLiteral("Digit %1").arg(i + 1));
        digit->setBackgroundColor(skinColor(0xFFFFFF));
        digit->setOutlineColor(skinColor(0xD4DFEB));
        digit->setFocusOutlineColor(skinColor(kBlue));
        digit->setCornerDiameter(4);
        // Each digit box holds one character. pasteDigits is what fills all of them at once.
        digit->setMaxLength(1);
        digit->setAlignment(Qt::AlignCenter);
        digits_[static_cast<size_t>(i)] = digit;
    }

    addButton(kCmdContinue, text(1295), {});
    CImageButton* login = addButton(kCmdLogin, text(225), {});
    // As the default button, Login is what Enter would trigger in the base class; keyPressEvent
    // decides Enter before that happens.
    login->setDefault(true);
    addButton(kCmdVerify, text(1340), {});
    for (int command : {kCmdContinue, kCmdLogin, kCmdVerify})
        buttons_.value(command)->setRounded(true, px(10));
    CImageButton* sso = addButton(kCmdSso, text(1626), {});
    sso->replaceStateImage(loadSkinImage(densityName("icons/sso", d)));
    CImageButton* ding = addButton(kCmdDingTalk, text(1623), {});
    ding->replaceStateImage(loadSkinImage(densityName("icons/dingtalk", d)));
    // The SSO and DingTalk buttons share the image placement, rounding and text colour, and start
    // unpressed. Only their outline colours differ.
    for (CImageButton* button : {sso, ding}) {
        button->setStateImageSize(QSize(px(20), py(20)));
        button->setImagePosition(QPoint(px(12), py(8)));
        button->setRounded(true, px(10));
        button->setTextColor(skinColor(kDark));
        signOnLook(button, false);
    }
    sso->setOutlineColor(skinColor(kDark));
    ding->setOutlineColor(skinColor(0x3AA2EB));
    CImageButton* switcher = addButton(kCmdSwitch, text(1621), {});
    switcher->setStateColors(QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255));
    CImageButton* forgot = addButton(kCmdForgot, text(1378), {});
    forgot->setStateColors(QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255));
    forgot->setTextColor(skinColor(0x999999));
    forgot->setHandCursor(true);
    CImageButton* lost = addButton(kCmdLostPhone, text(1342), {});
    lost->setStateColors(QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255));
    lost->setTextColor(skinColor(kBlue));
    lost->setHandCursor(true);
    // Each of the three back buttons belongs to one group of views. They have no caption, so
    // "Back" is the accessible name.
    for (int command : {kCmdBack, kCmdDigitBack, kCmdOrganisationBack}) {
        CImageButton* back = addButton(command, QString(), QStringLiteral("Back"));
        back->replaceStateImage(loadSkinImage(densityName("icons/back", d)));
        back->setStateColors(QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255));
        back->setHandCursor(true);
    }

    remember_ = new CCustomCheckbox(this);
    autoLogin_ = new CCustomCheckbox(this);
    outerAuto_ = new CCustomCheckbox(this);
    for (CCustomCheckbox* box : {remember_, autoLogin_, outerAuto_})
        box->setCheckable(true);
    rememberLabel_ = addLabel(text(1647));
    autoLoginLabel_ = addLabel(text(1646));
    outerAutoLabel_ = addLabel(text(1646));
    remember_->setAccessibleName(text(1647));
    autoLogin_->setAccessibleName(text(1646));
    outerAuto_->setAccessibleName(text(1646));

    customerIcon_ = new QLabel(this);
    customerIcon_->setPixmap(QPixmap::fromImage(loadSkinImage(densityName("icons/customer-label", d))));
    customerIcon_->setAccessibleName(text(163));
    // Starts empty; render fills it from look.customerLabel. Its accessible name is the customer
    // placeholder string.
    customerLabel_ = addLabel(QString(), text(163));
    chooseLabel_ = addLabel(text(1613));
    note_ = addLabel(text(1297));
    note_->setWordWrap(true);
    instruction_ = addLabel(text(1341));
    instruction_->setWordWrap(true);
    backLabel_ = addLabel(text(1333));
    spinnerCaption_ = addLabel(text(1635));
    spinnerCaption_->setAlignment(Qt::AlignCenter);
    // The spinner and its caption stay hidden until showForView shows them for a waiting outer
    // choice.
    spinnerCaption_->hide();
    spinner_ = new CRotateStatic(this);
    spinner_->setAccessibleName(QStringLiteral("Waiting"));
    spinner_->setBackgroundColor(skinColor(0xFFFFFF));
    spinner_->setImageFile(densityName("loadingsso", d));
    spinner_->hide();

    logo_ = new QLabel(this);
    logo_->setAccessibleName(QStringLiteral("Logo"));
    static constexpr int kLogos[] = {240, 217, 216, 424, 425};
    // The density is clamped to the table: d = 7 uses index 4, and d = -1 uses index 0.
    logo_->setPixmap(QPixmap::fromImage(skinPng(kLogos[std::clamp(d, 0, 4)])));
    std::string clientVersion;
    HostFacts::GetClientVersion(clientVersion);
    const std::string versionPattern = promptString(230);
    // promptString(230) is the format pattern, and the client version fills it.
    version_ = addLabel(QString::fromStdString(format(versionPattern.c_str(), clientVersion.c_str())));
    version_->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));

    team_ = new CDlgSubTeam(this);
    team_->hide();
}

// ---------------------------------------------------------------- layout

void CLoginDlg::layoutControls()
{
    // All forms share one column, px(165) from the left and px(270) wide. Controls of different
    // views share positions (the customer box and the SSO button are both at py(150)), since
    // showForView shows one view at a time.
    const int left = px(165);
    const int width = px(270);
    logo_->setGeometry(QRect(dialogRect(22, 15, 1, 1).topLeft() - QPoint(px(20), 0), logo_->sizeHint()));
    version_->setGeometry(dialogRect(55, 43, 120, 10));
    // The top prompt stays clear of the logo (and so, centred, of the
    // caption buttons at the other side).
    topPrompt_.setSideClearance(logo_->geometry().right() + 1 + px(8));
    // The customer label row of views 1 to 3.
    buttons_.value(kCmdBack)->setGeometry(left, py(112), px(20), py(20));
    customerIcon_->setGeometry(left + px(26), py(112), px(20), py(20));
    customerLabel_->setGeometry(left + px(50), py(110), width - px(50), py(24));
    // View 0.
    customer_->setGeometry(left, py(150), width, py(36));
    buttons_.value(kCmdContinue)->setGeometry(left, py(206), width, py(38));
    // Views 1 and 3.
    user_->setGeometry(left, py(140), width, py(36));
    password_->setGeometry(left, py(184), width, py(36));
    remember_->setGeometry(left, py(233), px(14), py(14));
    rememberLabel_->setGeometry(left + px(20), py(228), px(140), py(24));
    autoLogin_->setGeometry(left + px(170), py(233), px(14), py(14));
    autoLoginLabel_->setGeometry(left + px(190), py(228), px(80), py(24));
    buttons_.value(kCmdLogin)->setGeometry(left, py(262), width, py(38));
    buttons_.value(kCmdForgot)->setGeometry(left, py(304), width, py(22));
    chooseLabel_->setGeometry(left, py(330), px(150), py(22));
    buttons_.value(kCmdSwitch)->setGeometry(left + px(150), py(330), width - px(150), py(22));
    // View 2.
    buttons_.value(kCmdSso)->setGeometry(left, py(150), width, py(38));
    buttons_.value(kCmdDingTalk)->setGeometry(left, py(198), width, py(38));
    outerAuto_->setGeometry(left, py(251), px(14), py(14));
    outerAutoLabel_->setGeometry(left + px(20), py(246), px(120), py(24));
    note_->setGeometry(left, py(276), width, py(44));
    spinner_->setGeometry(dialogRect(182, 128, 35, 32));
    spinnerCaption_->setGeometry(left, spinner_->geometry().bottom() + py(8), width, py(22));
    // Views 5 and 6.
    buttons_.value(kCmdDigitBack)->setGeometry(left, py(104), px(20), py(20));
    backLabel_->setGeometry(left + px(24), py(102), px(100), py(24));
    instruction_->setGeometry(left, py(130), width, py(40));
    const int digitWidth = px(38);
    // At scale 1 with six boxes: (270 - 6*38) / 5 = 42 / 5 = 8 by integer division. The last box
    // then ends 2 short of the column's right edge.
    const int digitGap = (width - kDigitCount * digitWidth) / (kDigitCount - 1);
    for (int i = 0; i < kDigitCount; ++i)
        digits_[static_cast<size_t>(i)]->setGeometry(left + i * (digitWidth + digitGap), py(178), digitWidth, py(44));
    buttons_.value(kCmdVerify)->setGeometry(left, py(238), width, py(38));
    buttons_.value(kCmdLostPhone)->setGeometry(left, py(284), width, py(22));
    // The hosted pages take the form's column under the banner.
    if (pages_)
        pages_->place(QRect(left, py(90), width, this->height() - py(100)));
    if (otpBind_)
        otpBind_->setGeometry(QRect(left, py(90), width, this->height() - py(100)));
    // View 9: the list from 151 (101 + 50) down to 20 above the bottom.
    buttons_.value(kCmdOrganisationBack)->setGeometry(left, py(112), px(20), py(20));
    const int listTop = py(151);
    // The height never falls below py(40). At scale 1, a 500-high window gives 500 - 151 - 20 =
    // 329.
    team_->setGeometry(left, listTop, width, std::max(py(40), height() - listTop - py(20)));
}

void CLoginDlg::showForView(const LoginLook& look)
{
    const int32_t v = look.view;
    const bool password = v == kViewPassword || v == kViewPasswordWithOuter;
    const bool otp = v == kViewOtpCode || v == kViewOtpCodeAfterBind;
    // The customer label row with its back button shows in both password views and in the outer
    // choice.
    const bool labelRow = password || v == kViewOuterChoice;
    customer_->setVisible(v == kViewCustomer);
    buttons_.value(kCmdContinue)->setVisible(v == kViewCustomer);
    buttons_.value(kCmdBack)->setVisible(labelRow);
    customerIcon_->setVisible(labelRow);
    customerLabel_->setVisible(labelRow);
    for (QWidget* widget : std::initializer_list<QWidget*>{user_, password_, remember_, rememberLabel_, autoLogin_,
                                                          autoLoginLabel_, buttons_.value(kCmdLogin)})
        widget->setVisible(password);
    buttons_.value(kCmdForgot)->setVisible(password && look.forgotShown);
    chooseLabel_->setVisible(v == kViewPasswordWithOuter || v == kViewOrganisation);
    buttons_.value(kCmdSwitch)->setVisible(look.switchShown);
    const bool outer = v == kViewOuterChoice;
    // While an outer choice is waiting, its buttons, note and tick are hidden. Either the spinner
    // shows or the list shows its own waiting state (see render).
    buttons_.value(kCmdSso)->setVisible(outer && !look.waiting);
    buttons_.value(kCmdDingTalk)->setVisible(outer && !look.waiting && look.dingTalkShown);
    note_->setVisible(outer && !look.waiting);
    outerAuto_->setVisible(outer && !look.waiting);
    outerAutoLabel_->setVisible(outer && !look.waiting);
    const bool spinning = outer && look.waiting && !look.waitingInList;
    spinner_->setVisible(spinning);
    spinnerCaption_->setVisible(spinning);
    // The spinner is started or stopped only when its state changes, so repeated renders do not
    // restart the animation.
    if (spinning && !spinner_->isRunning())
        spinner_->start(180);
    else if (!spinning && spinner_->isRunning())
        spinner_->stop();
    buttons_.value(kCmdDigitBack)->setVisible(otp);
    backLabel_->setVisible(otp);
    instruction_->setVisible(otp);
    for (CImageEdit* digit : digits_)
        digit->setVisible(otp);
    buttons_.value(kCmdVerify)->setVisible(otp);
    buttons_.value(kCmdLostPhone)->setVisible(v == kViewOtpCode);
    team_->setVisible(v == kViewOrganisation);
    buttons_.value(kCmdOrganisationBack)->setVisible(v == kViewOrganisation);
    // In the organisation view this label is the heading beside the back button. In the other
    // views it sits on the switch row under the form.
    if (chooseLabel_->isVisible() && v == kViewOrganisation)
        chooseLabel_->setGeometry(px(165) + px(26), py(110), px(240), py(24));
    else
        chooseLabel_->setGeometry(px(165), py(330), px(150), py(22));
    // View 2 has no label beside the switch: its longer text takes the row.
    const int switchLeft = v == kViewOuterChoice ? 0 : px(150);
    buttons_.value(kCmdSwitch)->setGeometry(px(165) + switchLeft, py(330), px(270) - switchLeft, py(22));
}

void CLoginDlg::render(const LoginLook& look)
{
    // The list entries are rebuilt only when the names differ from those last shown.
    if (look.organisations != shown_.organisations) {
        QStringList names;
        for (const std::string& name : look.organisations)
            names << QString::fromStdString(name);
        team_->setEntries(names);
    }
    // Until the first show sets initialised_, every render counts as a view change and moves the
    // focus.
    const bool viewChanged = look.view != shown_.view || !initialised_;
    // showPages runs before shown_ is updated, because it compares against the view that was
    // showing before.
    if (look.view != shown_.view)
        showPages(look.view);
    shown_ = look;
    showForView(look);
    if (viewChanged)
        focusFirstBox(look.view);

    customer_->setEnabled(look.customerGroupEnabled);
    // A primary button is enabled only when its group is enabled and the presenter says its input
    // is ready.
    setPrimaryEnabled(buttons_.value(kCmdContinue), look.customerGroupEnabled && look.continueReady);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{user_, password_, remember_, autoLogin_, outerAuto_})
        widget->setEnabled(look.passwordGroupEnabled);
    setPrimaryEnabled(buttons_.value(kCmdLogin), look.passwordGroupEnabled && look.loginReady);
    for (CImageEdit* digit : digits_)
        digit->setEnabled(look.digitGroupEnabled);
    setPrimaryEnabled(buttons_.value(kCmdVerify), look.digitGroupEnabled && look.verifyReady);
    buttons_.value(kCmdSso)->setEnabled(look.signOnEnabled);
    buttons_.value(kCmdDingTalk)->setEnabled(look.signOnEnabled);
    // The pressed look is reapplied on every render, from the presenter's flags.
    signOnLook(buttons_.value(kCmdSso), look.ssoPressed);
    signOnLook(buttons_.value(kCmdDingTalk), look.dingTalkPressed);
    team_->setEntriesEnabled(look.organisationEnabled);
    team_->setPressed(look.pressedOrganisation);
    // The list shows its waiting state only for a wait that the look places in the list.
    team_->setWaiting(look.waiting && look.waitingInList);
    buttons_.value(kCmdOrganisationBack)->setEnabled(look.organisationEnabled);
    buttons_.value(kCmdBack)->setHandCursor(look.handCursor);
    buttons_.value(kCmdBack)->setEnabled(!look.waiting);
    CImageButton* switcher = buttons_.value(kCmdSwitch);
    switcher->setHandCursor(look.handCursor);
    switcher->setEnabled(!look.waiting);
    // The switch caption and its accessible name come from the string number in the look, and its
    // colour from switchDimmed.
    switcher->setText(text(look.switchString));
    switcher->setAccessibleName(text(look.switchString));
    switcher->setTextColor(skinColor(look.switchDimmed ? kDark : kBlue));
    buttons_.value(kCmdForgot)->setEnabled(look.forgotEnabled);
    const QString label = QString::fromStdString(look.customerLabel);
    // The customer label text is also set as the label's accessible description, so both stay the
    // same.
    customerLabel_->setText(label);
    customerLabel_->setAccessibleDescription(label);
    update();
}

}  // namespace vt::ui
