/*
 * Helpers that give the screenshot compositions the windows' shared looks: two button styles,
 * coloured labels and pictures sized by their device pixel ratio. Each takes a SkinScale and
 * passes every size through px or py and every font through skinFont, so the same call works at
 * any scale. addLabel and addPicture create the QLabel as a child of the given parent, which then
 * owns and deletes it.
 */
#include "tools/screenshots/shot_looks.h"

#include <QPixmap>

#include "ui/widgets/skin_palette.h"

namespace vt::shots {

using namespace vt::ui;

void makePrimary(CImageButton& button, const SkinScale& scale)
{
    const QColor blue = skinColor(palette::kBrandBlue);
    // The first three state colours are the same blue and the fourth is paler, so only the last
    // state looks different.
    button.setStateColors(blue, blue, blue, QColor(0x7F, 0xCA, 0xEC));
    button.setGradient(true, blue, blue);
    button.setRounded(true, scale.px(10));
    button.setOutlineColor(blue);
    button.setTextColor(Qt::white);
    button.setFont(skinFont(&button, 15, scale, QFont::Bold));
}

void makeOutlined(CImageButton& button, const SkinScale& scale, const QImage& icon)
{
    const QColor white = skinColor(palette::kWhite);
    button.setStateColors(white, skinColor(0xE7F3FF), skinColor(0xE7F3FF), white);
    button.setRounded(true, scale.px(10));
    button.setOutlineColor(skinColor(palette::kLinkBlue));
    button.setTextColor(skinColor(palette::kText));
    button.setFont(skinFont(&button, 14, scale));
    if (!icon.isNull()) {
        button.addStateImage(icon);
        button.setStateImageSize(QSize(scale.px(20), scale.py(20)));
        // The button's geometry must be set before this call, because the icon is centred on its
        // height: a height of 34 at scale 1 gives y = (34 - 20) / 2 = 7.
        button.setImagePosition(QPoint(scale.px(14), (button.height() - scale.py(20)) / 2));
        button.setTextOffset(QPoint(scale.px(12), 0));
    }
}

QLabel* addLabel(QWidget* parent, const QString& text, QRect geometry, uint32_t rgb, double height,
                 const SkinScale& scale, int weight, Qt::Alignment align)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setFont(skinFont(label, height, scale, weight));
    // Vertical centring is always added, so callers choose only the horizontal alignment.
    label->setAlignment(align | Qt::AlignVCenter);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, skinColor(rgb));
    label->setPalette(colors);
    return label;
}

QLabel* addPicture(QWidget* parent, const QImage& image, QPoint position, const SkinScale& scale)
{
    auto* picture = new QLabel(parent);
    QPixmap pixmap = QPixmap::fromImage(image);
    // The label's size is the image size divided by this ratio: a 60 by 60 image at ratio 1.5
    // gives a 40 by 40 label.
    pixmap.setDevicePixelRatio(scale.dpr);
    picture->setPixmap(pixmap);
    picture->setGeometry(QRect(position, pixmap.deviceIndependentSize().toSize()));
    return picture;
}

}  // namespace vt::shots
