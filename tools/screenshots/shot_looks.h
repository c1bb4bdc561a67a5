// Looks shared by the screenshot compositions: the primary button, labels
// and pictures as the windows set them up.
#pragma once

#include <QLabel>
#include <QString>

#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_dialog.h"

namespace vt::shots {

// Blue gradient, white text, blue outline, rounded corners.
void makePrimary(ui::CImageButton& button, const ui::SkinScale& scale);
// White button with a link-blue outline and an icon at the left.
void makeOutlined(ui::CImageButton& button, const ui::SkinScale& scale, const QImage& icon);
QLabel* addLabel(QWidget* parent, const QString& text, QRect geometry, uint32_t rgb, double height,
                 const ui::SkinScale& scale, int weight = QFont::Normal, Qt::Alignment align = Qt::AlignLeft);
// A picture sized to its image (device pixels / ratio) at a position.
QLabel* addPicture(QWidget* parent, const QImage& image, QPoint position, const ui::SkinScale& scale);

}  // namespace vt::shots
