// Screenshots of the skinned window backgrounds, dressed the way the login,
// main and prompt windows dress them, and of the dimming overlay.
#include <QPainter>

#include "tools/screenshots/shot_list.h"
#include "tools/screenshots/shot_looks.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/layer_dlg.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::shots {

using namespace vt::ui;

namespace {

// Loads a skin picture for the given density: densityFileName turns the base name and the density
// into a file name, and loadSkinImage reads that file. One base name therefore yields the variant
// that fits each density.
QImage densityImage(const char* base, int density)
{
    return loadSkinImage(QString::fromStdString(densityFileName(base, density)));
}

// The main window's page-0 background: the picture across the lower part
// and the divider line, drawn once with the background.
class MainLook : public CSkinDialog {
public:
    // The size is given in dialog units (400 by 231), and dialogSize converts it. The dialog then
    // gets an avatar, the user name, four side buttons, the logo, Connect, and two speed readouts.
    MainLook() : CSkinDialog(102, kStyleMain, kCaptionClose | kCaptionMinimize | kCaptionAbout)
    {
        resize(dialogSize(400, 231));
        const SkinScale& s = skinScale();
        addPicture(this, densityImage("pelko-round", density()), dialogRect(40, 24, 20, 20).topLeft(), s);
        addLabel(this, QStringLiteral("alice.chen"), dialogRect(0, 59, 114, 12), palette::kWhite, 14, s,
                 QFont::Normal, Qt::AlignHCenter);
        const char* pages[] = {"Home", "Settings", "Log", "Account"};
        const char* icons[] = {"icons/side-home", "icons/side-settings", "icons/side-log", "icons/side-account"};
        // Four side buttons with ids 1003 to 1006, each row 29 units high, starting at 94; for i =
        // 2 the row is dialogRect(0, 152, 114, 29). The width is then overridden with px(171), the
        // same x where paintBackgroundExtras starts the scene, so the band and the picture meet.
        // The first and last state colours are both the band colour. Only Home (i == 0) is forced
        // pressed, marking it as the current page.
        for (int i = 0; i < 4; ++i) {
            auto* side = new CImageButton(QString::fromLatin1(pages[i]), this, 1003 + i);
            const QRect row = dialogRect(0, 94 + 29 * i, 114, 29);
            side->setGeometry(row.x(), row.y(), px(171), row.height());  // exactly the band's width
            const QColor band = skinColor(palette::kBrandBlue);
            side->setStateColors(band, skinColor(0x1AA3E2), skinColor(0x0A82C0), band);
            side->setTextColor(Qt::white);
            side->setFont(skinFont(side, 14, s));
            side->setTextAlignment(Qt::AlignLeft);
            side->setTextOffset(QPoint(s.px(64), 0));
            side->addStateImage(densityImage(icons[i], density()));
            side->setStateImageSize(QSize(s.px(18), s.py(18)));
            // The icon is centred vertically: the button height minus the scaled 18-pixel icon,
            // halved.
            side->setImagePosition(QPoint(s.px(36), (side->height() - s.py(18)) / 2));
            side->setForcePressed(i == 0);
        }
        addPicture(this, densityImage("logo", density()), dialogRect(152, 28, 15, 13).topLeft(), s);
        // Connect has id 1010 and the primary look.
        auto* connect = new CImageButton(QStringLiteral("Connect"), this, 1010);
        connect->setGeometry(dialogRect(312, 99, 73, 20));
        makePrimary(*connect, s);
        // Two readouts, 73 units apart (152 and 225), each holding a bold "--" with "Kbps" under
        // it; each arrow sits 2 units left of its readout.
        addLabel(this, QStringLiteral("--"), dialogRect(152, 88, 45, 17), palette::kText, 24, s, QFont::Bold);
        addLabel(this, QStringLiteral("Kbps"), dialogRect(160, 110, 25, 11), palette::kGreyText, 12, s);
        addLabel(this, QStringLiteral("--"), dialogRect(225, 88, 45, 17), palette::kText, 24, s, QFont::Bold);
        addLabel(this, QStringLiteral("Kbps"), dialogRect(233, 110, 25, 11), palette::kGreyText, 12, s);
        addPicture(this, densityImage("png/arrow-down", density()), dialogRect(150, 111, 8, 8).topLeft(), s);
        addPicture(this, densityImage("png/arrow-up", density()), dialogRect(223, 111, 8, 8).topLeft(), s);
    }

protected:
    // The scene fills the area right of the side band (from px(171) to the right edge) and from
    // 65% of the height down; for a height of 400, top is 260 and the scene is 140 rows high. It
    // is stretched into that rectangle, which is why smooth transform is on. The scene is loaded
    // again at each paint. A 1-pixel divider at py(120) spans the same width.
    void paintBackgroundExtras(QPainter& painter, QSize size) override
    {
        const int left = px(171);
        const int top = static_cast<int>(size.height() * 0.65);
        const QImage scene = densityImage("anim", density());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(left, top, size.width() - left, size.height() - top), scene);
        painter.fillRect(QRect(left, py(120), size.width() - left, 1), skinColor(palette::kOutline));
    }
};

// The logo is picked from a five-entry table of skin pictures, indexed by density, so density must
// be 0 to 4. It is placed 20 pixels left of the dialogRect(22, 15) corner.
std::unique_ptr<QWidget> loginLook()
{
    auto dialog = std::make_unique<CSkinDialog>(220, kStyleLogin, kCaptionCloseLight | kCaptionIcon);
    CSkinDialog& d = *dialog;
    const SkinScale& s = d.skinScale();
    d.resize(d.dialogSize(400, 231));
    const int logos[] = {240, 217, 216, 424, 425};
    addPicture(&d, skinPng(logos[d.density()]), d.dialogRect(22, 15, 1, 1).topLeft() - QPoint(d.px(20), 0), s);
    addLabel(&d, QStringLiteral("Version 1.0.0"), d.dialogRect(55, 43, 100, 10), palette::kWhite, 12, s);

    // The boxes are centred: with a dialog 600 wide and a box width of 270, left is (600 - 270) /
    // 2 = 165.
    const int boxWidth = d.px(270), left = (d.width() - boxWidth) / 2;
    struct Box {
        const char* placeholder;
        const char* icon;
        bool password;
    };
    const Box boxes[] = {{"Customer ID", "icons/edit-customer", false},
                         {"User name", "icons/edit-user", false},
                         {"Password", "icons/edit-password", true}};
    // Three edits with ids 1030 to 1032, spaced 44 units apart from 122. Each takes an inner icon
    // plus a "-focus" variant of the same base name. Only the password box masks its text, using
    // U+25CF, and only the customer box starts filled.
    for (int i = 0; i < 3; ++i) {
        auto* edit = new CImageEdit(&d, 1030 + i);
        edit->setGeometry(left, d.py(122 + 44 * i), boxWidth, d.py(34));
        edit->setFont(skinFont(edit, 14, s));
        edit->setLeftPadding(d.px(3));
        edit->setPlaceholder(QString::fromLatin1(boxes[i].placeholder));
        const QString icon = QString::fromLatin1(boxes[i].icon);
        edit->setInnerIcon(densityImage(boxes[i].icon, d.density()),
                           loadSkinImage(QString::fromStdString(densityFileName(icon.toStdString() + "-focus",
                                                                                d.density()))),
                           d.px(16), true, boxes[i].password);
        edit->setFocusOutlineColor(QColor());
        if (boxes[i].password)
            edit->setPasswordChar(QChar(0x25CF));
        if (i == 0)
            edit->setText(QStringLiteral("acme-corp"));
    }
    // Remember starts checked and Auto login unchecked. Each label starts 20 pixels right of its
    // box.
    auto* remember = new CCustomCheckbox(&d);
    remember->setGeometry(left, d.py(257), d.px(14), d.py(14));
    remember->setChecked(true);
    addLabel(&d, QStringLiteral("Remember password"), QRect(left + d.px(20), d.py(254), d.px(150), d.py(20)),
             palette::kText, 13, s);
    auto* automatic = new CCustomCheckbox(&d);
    automatic->setGeometry(left + d.px(180), d.py(257), d.px(14), d.py(14));
    addLabel(&d, QStringLiteral("Auto login"), QRect(left + d.px(200), d.py(254), d.px(80), d.py(20)),
             palette::kText, 13, s);
    // Login (id 1) spans the full box width. The forgot link spans the whole dialog width and
    // centres its text.
    auto* login = new CImageButton(QStringLiteral("Login"), &d, 1);
    login->setGeometry(left, d.py(284), boxWidth, d.py(36));
    makePrimary(*login, s);
    auto* forgot = new CHyperlink(&d);
    forgot->setText(QStringLiteral("Forgot Password?"));
    forgot->setLinkColors(skinColor(palette::kGreyText), skinColor(palette::kBrandBlue),
                          skinColor(palette::kGreyText));
    forgot->setGeometry(0, d.py(328), d.width(), d.py(30));
    forgot->setAlignment(Qt::AlignHCenter);
    return dialog;
}

// A 360 by 170 prompt. Cancel (id 2, outlined) takes 150 to 240 and OK (id 1, primary) takes 250
// to 340, which leaves a 20-pixel right margin matching the text's left margin.
std::unique_ptr<QWidget> promptLook()
{
    auto dialog = std::make_unique<CSkinDialog>(327, kStylePrompt, kCaptionCloseSmall | kCaptionIcon);
    CSkinDialog& d = *dialog;
    const SkinScale& s = d.skinScale();
    d.resize(d.px(360), d.py(170));
    addLabel(&d, QStringLiteral("Disconnect"), QRect(d.px(20), d.py(16), d.px(200), d.py(22)), palette::kText, 16, s,
             QFont::Bold);
    auto* text = new CVCenterStatic(&d);
    text->setGeometry(d.px(20), d.py(44), d.px(320), d.py(60));
    text->setFont(skinFont(text, 14, s));
    text->setText(QStringLiteral("The connection to your organisation's network will be closed. Do you want to "
                                 "disconnect now?"));
    auto* cancel = new CImageButton(QStringLiteral("Cancel"), &d, 2);
    cancel->setGeometry(d.px(150), d.py(120), d.px(90), d.py(32));
    makeOutlined(*cancel, s, QImage());
    auto* ok = new CImageButton(QStringLiteral("OK"), &d, 1);
    ok->setGeometry(d.px(250), d.py(120), d.px(90), d.py(32));
    makePrimary(*ok, s);
    return dialog;
}

// The style chooses the content. kStyleUpgrade gets no caption buttons (0), a download title and a
// progress bar at 62. Every other style gets a close button and the privacy title.
std::unique_ptr<QWidget> whiteLook(int style)
{
    auto dialog = std::make_unique<CSkinDialog>(565, style, style == kStyleUpgrade ? 0 : kCaptionClose);
    CSkinDialog& d = *dialog;
    const SkinScale& s = d.skinScale();
    d.resize(d.dialogSize(172, 120));
    addLabel(&d, style == kStyleUpgrade ? QStringLiteral("Downloading version 1.1.0") : QStringLiteral("Privacy Policy"),
             QRect(0, d.py(40), d.width(), d.py(24)), palette::kText, 15, s, QFont::Bold, Qt::AlignHCenter);
    if (style == kStyleUpgrade) {
        auto* bar = new CGradientProgressCtrl(&d);
        // The bar is inset 30 pixels on each side (width minus 60). Its radius, half the 8-pixel
        // height, rounds its ends fully.
        bar->setGeometry(d.px(30), d.py(100), d.width() - d.px(60), d.py(8));
        bar->setRadius(d.py(4));
        bar->setPos(62);
    }
    return dialog;
}

}  // namespace

// In the dimmed shot the layer is parented to the main look and shown over it, so it is owned and
// deleted through Qt's parent. The main look is returned as a unique_ptr<QWidget>.
void addWindowShots(ShotList& shots)
{
    shots.push_back({QStringLiteral("window-main"), [](const ShotContext&) { return std::make_unique<MainLook>(); }});
    shots.push_back({QStringLiteral("window-login"), [](const ShotContext&) { return loginLook(); }});
    shots.push_back({QStringLiteral("window-prompt"), [](const ShotContext&) { return promptLook(); }});
    shots.push_back({QStringLiteral("window-upgrade"), [](const ShotContext&) { return whiteLook(kStyleUpgrade); }});
    shots.push_back({QStringLiteral("window-white"), [](const ShotContext&) { return whiteLook(kStyleWhite); }});
    shots.push_back({QStringLiteral("window-main-dimmed"), [](const ShotContext&) {
                         auto main = std::make_unique<MainLook>();
                         (new CLayerDlg(main.get()))->show();
                         return std::unique_ptr<QWidget>(std::move(main));
                     }});
}

}  // namespace vt::shots
