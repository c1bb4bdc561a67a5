// Screenshots of the skinned controls, each kind on a board of its states.
#include <QApplication>
#include <QEnterEvent>
#include <QPainter>

#include "tools/screenshots/shot_list.h"
#include "tools/screenshots/shot_looks.h"
#include "ui/widgets/cus_tooltip.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_button_anim.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/rich_edit_hide_cursor.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/super_list.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::shots {

using namespace vt::ui;

namespace {

// A plain board of a background colour that the controls are laid on.
std::unique_ptr<QWidget> board(int width, int height, uint32_t rgb = palette::kWhite)
{
    // The board has no parent, so the caller owns it as a top-level window. Sizes are given at
    // scale 1 and converted through px and py.
    auto widget = std::make_unique<QWidget>();
    const SkinScale s = skinScaleFor(nullptr);
    widget->resize(s.px(width), s.py(height));
    QPalette colors = widget->palette();
    colors.setColor(QPalette::Window, skinColor(rgb));
    widget->setPalette(colors);
    // Without auto-fill, the Window colour set in the palette would not be painted behind the
    // controls.
    widget->setAutoFillBackground(true);
    return widget;
}

void hover(QWidget* widget)
{
    // The event is sent synchronously to the widget, so it takes its hover look without a real
    // pointer over it. The point (2, 2) serves as local, window and screen position.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &enter);
}

std::unique_ptr<QWidget> buttons()
{
    auto b = board(400, 150, palette::kLightBackground);
    const SkinScale s = skinScaleFor(nullptr);
    const char* names[] = {"Normal", "Hover", "Pressed", "Disabled"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new CImageButton(QString::fromLatin1(names[i]), b.get(), 1000 + i);
        button->setGeometry(s.px(12 + 96 * i), s.py(14), s.px(86), s.py(32));
        makePrimary(*button, s);
        // One colour per state, to show which look each state takes.
        button->setGradient(false, {}, {});
        button->setStateColors(skinColor(palette::kBrandBlue), skinColor(0x33ADE3), skinColor(0x0A7DB5),
                               skinColor(0x7FCAEC));
        // The object names let the prepare step in addControlShots find the "Hover" button, and
        // later "sso", with findChild.
        button->setObjectName(QString::fromLatin1(names[i]));
        // Index 2 is held pressed and index 3 is disabled. Index 1 gets its hover look only from
        // the prepare step, and index 0 stays normal.
        button->setForcePressed(i == 2);
        button->setEnabled(i != 3);
    }
    auto* sso = new CImageButton(QStringLiteral("SSO (Other)"), b.get(), 1625);
    sso->setObjectName(QStringLiteral("sso"));
    sso->setGeometry(s.px(12), s.py(60), s.px(182), s.py(34));
    // densityFileName picks the icon file for the scale's density class. makeOutlined centres the
    // icon on the height set just above.
    makeOutlined(*sso, s, loadSkinImage(QString::fromStdString(densityFileName("icons/sso", s.density()))));
    auto* ding = new CImageButton(QStringLiteral("DingDingLogin"), b.get(), 1622);
    ding->setGeometry(s.px(206), s.py(60), s.px(182), s.py(34));
    makeOutlined(*ding, s, loadSkinImage(QString::fromStdString(densityFileName("icons/dingtalk", s.density()))));
    auto* underline = new CImageButton(QStringLiteral("Underlined"), b.get(), 1);
    underline->setGeometry(s.px(12), s.py(106), s.px(110), s.py(30));
    underline->setStateColors(skinColor(palette::kWhite), skinColor(palette::kWhite), skinColor(palette::kWhite),
                              skinColor(palette::kWhite));
    // The underline is s.py(2) thick and is given a gradient from brand blue to link blue.
    underline->setUnderline(true, s.py(2), skinColor(palette::kBrandBlue));
    underline->setUnderlineGradient(skinColor(palette::kBrandBlue), skinColor(palette::kLinkBlue));
    underline->setTextColor(skinColor(palette::kText));
    auto* badge = new CImageButton(QStringLiteral("Upgrade to 1.1.0"), b.get(), 1055);
    badge->setGeometry(s.px(136), s.py(106), s.px(140), s.py(30));
    badge->setTextColor(skinColor(palette::kText));
    badge->setOutlineColor(skinColor(palette::kOutline));
    badge->setBadge(true);
    auto* spinning = new CImageButtonAnim(b.get(), 1076);
    spinning->setGeometry(s.px(290), s.py(106), s.px(98), s.py(30));
    // Only the first state colour is given; the other three are passed as default QColors.
    spinning->setStateColors(skinColor(palette::kDisabledPrimary), {}, {}, {});
    spinning->setRounded(true, s.px(8));
    spinning->setText(QStringLiteral("Start"));
    spinning->setTextColor(skinColor(palette::kText));
    spinning->setTextAlignment(Qt::AlignLeft);
    spinning->setTextOffset(QPoint(s.px(44), 0));
    spinning->setImageCentered(false);
    // The spinner image is placed 20 units from the left and centred vertically. At height 30 and
    // scale 1, y = (30 - 16) / 2 = 7. The text is offset to 44 units so it starts to the right of
    // the image.
    spinning->setImagePosition(QPoint(s.px(20), (spinning->height() - s.py(16)) / 2));
    spinning->setAnimImage(loadSkinImage(QString::fromStdString(densityFileName("loading", s.density()))),
                           QSize(s.px(16), s.py(16)));
    for (int i = 0; i < 3; ++i)
        spinning->advance();
    return b;
}

std::unique_ptr<QWidget> edits()
{
    auto b = board(320, 176);
    const SkinScale s = skinScaleFor(nullptr);
    // The lambda captures b and s by reference. It is only called inside edits(), while both are
    // alive.
    auto make = [&](int id, int y) {
        auto* edit = new CImageEdit(b.get(), id);
        edit->setGeometry(s.px(12), s.py(y), s.px(296), s.py(32));
        edit->setFont(skinFont(edit, 14, s));
        edit->setLeftPadding(s.px(3));
        return edit;
    };
    make(1031, 12)->setPlaceholder(QStringLiteral("User name"));
    CImageEdit* password = make(1032, 52);
    // The password field shows U+25CF circles in place of its text.
    password->setPasswordChar(QChar(0x25CF));
    password->setText(QStringLiteral("secret"));
    password->setInnerIcon(loadSkinImage(QString::fromStdString(densityFileName("icons/edit-password", s.density()))),
                           QImage(), s.px(16), true, true);
    // This edit gets keyboard focus in the prepare step, which finds it by its object name
    // "focused".
    CImageEdit* focused = make(1030, 92);
    focused->setObjectName(QStringLiteral("focused"));
    focused->setText(QStringLiteral("acme-corp"));
    for (int i = 0; i < 6; ++i) {
        // Six boxes, 50 units apart, with ids counting down from 1345 to 1340.
        auto* digit = new CImageEdit(b.get(), 1345 - i);
        digit->setGeometry(s.px(12 + 50 * i), s.py(134), s.px(40), s.py(32));
        digit->setBackgroundColor(skinColor(palette::kWhite));
        digit->setCornerDiameter(s.px(4));
        digit->setMaxLength(1);
        digit->setAlignment(Qt::AlignCenter);
        digit->setFont(skinFont(digit, 18, s, QFont::Bold));
        // Only the first four boxes get a digit. For i = 0, 1, 2 and 3, (i*3+4)%10 gives 4, 7, 0
        // and 3; the last two boxes stay empty.
        if (i < 4)
            digit->setText(QString::number((i * 3 + 4) % 10));
    }
    return b;
}

std::unique_ptr<QWidget> smallControls()
{
    auto b = board(320, 200, palette::kLightBackground);
    const SkinScale s = skinScaleFor(nullptr);
    auto* off = new CCustomCheckbox(b.get());
    off->setGeometry(s.px(12), s.py(14), s.px(14), s.py(14));
    addLabel(b.get(), QStringLiteral("Start with the system"), QRect(s.px(32), s.py(11), s.px(160), s.py(20)),
             palette::kText, 13, s);
    auto* on = new CCustomCheckbox(b.get());
    on->setGeometry(s.px(200), s.py(14), s.px(14), s.py(14));
    on->setChecked(true);
    addLabel(b.get(), QStringLiteral("Auto login"), QRect(s.px(220), s.py(11), s.px(90), s.py(20)), palette::kText,
             13, s);
    auto* link = new CHyperlink(b.get());
    link->setFont(skinFont(link, 13, s));
    b->setFont(skinFont(b.get(), 13, s));
    link->setText(QStringLiteral("Privacy Policy"));
    link->setGeometry(s.px(12), s.py(40), s.px(120), s.py(20));
    auto* spinner = new CRotateStatic(b.get());
    spinner->setGeometry(s.px(12), s.py(70), s.px(35), s.py(32));
    // The spinner's background matches the board colour, kLightBackground.
    spinner->setBackgroundColor(skinColor(palette::kLightBackground));
    spinner->setImageFile(QString::fromStdString(densityFileName("loadingsso", s.density())));
    spinner->advance();
    spinner->advance();
    addLabel(b.get(), QStringLiteral("Verifying..."), QRect(s.px(54), s.py(76), s.px(120), s.py(20)),
             palette::kGreyText, 13, s);
    const int positions[] = {0, 40, 100};
    for (int i = 0; i < 3; ++i) {
        auto* bar = new CGradientProgressCtrl(b.get());
        // The bars are 16 units apart, at y = 116, 132 and 148. Each bar is set to the next value
        // of positions.
        bar->setGeometry(s.px(12), s.py(116 + 16 * i), s.px(296), s.py(8));
        bar->setRadius(s.py(4));
        bar->setPos(positions[i]);
    }
    auto* text = new CVCenterStatic(b.get());
    text->setGeometry(s.px(12), s.py(164), s.px(296), s.py(34));
    text->setFont(skinFont(text, 12, s));
    text->setTextColor(skinColor(palette::kGreyText));
    text->setText(QStringLiteral("A centred label wraps its words and sits in the middle of its area."));
    return b;
}

std::unique_ptr<QWidget> timeline()
{
    const SkinScale s = skinScaleFor(nullptr);
    // The list itself is the shot widget, with no board under it.
    auto list = std::make_unique<CSuperListCtrl>();
    list->resize(s.px(360), s.py(300));
    list->setFont(skinFont(list.get(), 13, s));
    list->setSecondFont(skinFont(list.get(), 12, s));
    list->setRowHeight(s.py(24));
    // Each row pairs its text with a kind number that is passed to the list unchanged. The rows
    // include a very long line and an empty one.
    const std::pair<const char*, int> rows[] = {
        {"2024-05-02", 9},
        {"09:12:03  Connecting to the gateway", 0},
        {"09:12:05  Connected", 5},
        {"09:40:11  The link is unstable", 7},
        {"09:41:02  Reconnecting", 1},
        {"09:41:09  The connection failed: the gateway did not answer in time and the attempt was stopped", 6},
        {"09:41:30  Connected again", 2},
        {"09:42:00  Heartbeat interval 30 s", 8},
        {"10:00:00  Disconnected by the user", 3},
        {"Plain record", 4},
        {"", 9},
    };
    for (const auto& [text, kind] : rows)
        list->insertTimelineItem(list->count(), QString::fromUtf8(text), kind);
    return list;
}

std::unique_ptr<QWidget> notes()
{
    const SkinScale s = skinScaleFor(nullptr);
    auto edit = std::make_unique<CRichEditHideCursor>();
    edit->resize(s.px(300), s.py(110));
    edit->setFont(skinFont(edit.get(), 13, s));
    edit->setHtml(QStringLiteral("<p><b>Diagnosis</b></p><p>The bundle holds the client log, the network settings "
                                 "and the results of the connection tests. It is sent to your organisation's "
                                 "administrator only.</p>"));
    return edit;
}

std::unique_ptr<QWidget> hint(const QString& text)
{
    // The hint is laid out for a tip point; the screenshot keeps its shape.
    return std::make_unique<CCusToolTip>(text, QPoint(400, 400), nullptr);
}

// Every caption icon: a row per button (the second-look close on the blue of
// the wave banner), normal / hover / pressed for density classes 0, 1, 2;
// then the badge icons and the two tray icons.
std::unique_ptr<QWidget> captionSheet()
{
    auto b = board(340, 226, palette::kLightBackground);
    const SkinScale s = skinScaleFor(nullptr);
    auto* blue = new QWidget(b.get());
    // The strip spans the board's full width and is 38 units tall. It sits at the board's origin,
    // so row 0's positions read the same on it as on the board.
    blue->setGeometry(0, 0, b->width(), s.py(38));
    QPalette colors = blue->palette();
    colors.setColor(QPalette::Window, skinColor(palette::kBrandBlue));
    blue->setPalette(colors);
    blue->setAutoFillBackground(true);
    const uint32_t bits[] = {kCaptionCloseLight, kCaptionClose, kCaptionMinimize, kCaptionAbout, kCaptionCloseSmall};
    for (int row = 0; row < 5; ++row) {
        QWidget* parent = row == 0 ? blue : b.get();
        int x = s.px(8);
        for (int density = 0; density <= 2; ++density) {
            // For each button row, the icon list is read once for each density class, 0 to 2.
            const auto spec = captionButtonSpec(bits[row], density);
            for (int icon : spec->icons) {
                // Rows are 34 units apart, at y = 8, 42, 76, 110 and 144.
                addPicture(parent, skinIcon(icon), QPoint(x, s.py(8 + 34 * row)), s);
                // Icons step 30 units to the right, with 12 more units between density classes.
                // For example, with three icons per class, the second class starts at 8 + 90 + 12
                // = 110.
                x += s.px(30);
            }
            x += s.px(12);
        }
    }
    const int badges[] = {479, 482, 483};
    // The badge icons go in a row below the caption rows, 30 units apart.
    for (int i = 0; i < 3; ++i)
        addPicture(b.get(), skinIcon(badges[i]), QPoint(s.px(8 + 30 * i), s.py(184)), s);
    addPicture(b.get(), skinIcon(128), QPoint(s.px(120), s.py(180)), s);
    addPicture(b.get(), skinIcon(1091), QPoint(s.px(160), s.py(180)), s);
    return b;
}

}  // namespace

void addControlShots(ShotList& shots)
{
    // Both hovers are sent after the board is shown, so the "Hover" button and the sso button are
    // drawn in their hover look.
    shots.push_back({QStringLiteral("image-buttons"), [](const ShotContext&) { return buttons(); },
                     [](QWidget& w) {
                         hover(w.findChild<QWidget*>(QStringLiteral("Hover")));
                         hover(w.findChild<QWidget*>(QStringLiteral("sso")));
                     }});
    shots.push_back({QStringLiteral("image-edits"), [](const ShotContext&) { return edits(); },
                     [](QWidget& w) {
                         // The window is activated first so that setting focus takes effect and
                         // the focused edit is drawn focused. If the named edit is not found, the
                         // focus step is skipped.
                         w.activateWindow();
                         if (auto* focused = w.findChild<QWidget*>(QStringLiteral("focused")))
                             focused->setFocus(Qt::OtherFocusReason);
                     }});
    // Shots built without a preparer carry an empty Prepare, which main checks and skips.
    shots.push_back({QStringLiteral("small-controls"), [](const ShotContext&) { return smallControls(); }});
    shots.push_back({QStringLiteral("timeline"), [](const ShotContext&) { return timeline(); }});
    shots.push_back({QStringLiteral("notes"), [](const ShotContext&) { return notes(); }});
    shots.push_back({QStringLiteral("hint-english"), [](const ShotContext&) {
                         return hint(QStringLiteral("Your password expires in 3 days. Change it under Settings, or "
                                                    "ask your administrator for help."));
                     }});
    // This uses the same tooltip as the English hint, with text in Chinese.
    shots.push_back({QStringLiteral("hint-chinese"), [](const ShotContext&) {
                         return hint(QStringLiteral("密码将在三天后过期，请在设置中修改密码，或联系管理员获取帮助。"));
                     }});
    // The caption sheet is the last control shot.
    shots.push_back({QStringLiteral("caption-icons"), [](const ShotContext&) { return captionSheet(); }});
}

}  // namespace vt::shots
