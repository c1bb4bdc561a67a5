/*
 * A child widget that dims its owner. It stays hidden until shown; then cover() sizes it to the
 * owner, rounds it with a mask and raises it above the owner's other children. The event filter
 * installed on the owner repeats this on every resize while the overlay is visible.
 */
#include "ui/widgets/layer_dlg.h"

#include <QEvent>
#include <QPainter>

#include "ui/widgets/skin_paint.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

CLayerDlg::CLayerDlg(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("dialog-%1").arg(kDialogId));
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    if (owner)
        owner->installEventFilter(this);
    cover();
}

void CLayerDlg::cover()
{
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    setGeometry(owner->rect());
    const SkinScale scale = skinScaleFor(owner);
    setMask(roundRectRegion(size(), std::max(1, scale.px(6)), std::max(1, scale.py(6))));
    raise();
}

void CLayerDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, kAlpha));
}

void CLayerDlg::showEvent(QShowEvent* event)
{
    cover();
    QWidget::showEvent(event);
}

bool CLayerDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Resizes while hidden are ignored, since showEvent covers the owner again before the overlay
    // appears.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        cover();
    return QWidget::eventFilter(watched, event);
}

}  // namespace vt::ui
