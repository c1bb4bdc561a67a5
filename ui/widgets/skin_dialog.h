// CSkinDialog: the base of every skinned window. Borderless, clipped to a
// rounded rectangle, its background painted by style (0 main: blue band at
// the left; 1 login: wave banner; 2 prompts, 3 upgrade, 4 privacy/SMS:
// white) and framed with a 1-pixel #D4DFEB outline, with self-drawn caption
// buttons from a bit set (skin_metrics.h). The login and main windows can
// be dragged by any point of their body that is not a control.
//
// The scale (XScale, YScale) is taken from the screen when the dialog is
// made; pixel constants of a window go through px()/py() and dialog-unit
// positions of a template through dialogRect().
#pragma once

#include <QDialog>
#include <QImage>
#include <QMap>
#include <cstdint>

#include "ui/widgets/memory_dc.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

class CImageButton;

class CSkinDialog : public QDialog {
    Q_OBJECT
public:
    CSkinDialog(int dialogId, int style, uint32_t captionButtons, QWidget* parent = nullptr);

    int dialogId() const { return dialogId_; }
    int skinStyle() const { return style_; }
    uint32_t captionButtons() const { return captionButtons_; }

    const SkinScale& skinScale() const { return scale_; }
    double xScale() const { return scale_.x; }
    double yScale() const { return scale_.y; }
    int density() const { return scale_.density(); }
    int px(double pixels) const { return scale_.px(pixels); }
    int py(double pixels) const { return scale_.py(pixels); }
    // A rectangle of the dialog template (dialog units) in logical pixels.
    QRect dialogRect(int x, int y, int width, int height) const;
    // The size of a dialog template of width × height dialog units.
    QSize dialogSize(int width, int height) const;

    // The caption button of a bit of the set, or null.
    CImageButton* captionButton(uint32_t bit) const { return captionButtonsByBit_.value(bit, nullptr); }
    // The small icon drawn at (7, 7) when the set has bit 16 (not in style 2).
    void setCaptionIcon(const QImage& icon);
    const QImage& waveBanner() const { return waveBanner_; }

    bool draggableByBody() const { return draggable_; }
    void setDraggableByBody(bool draggable) { draggable_ = draggable; }

signals:
    // Every command of a caption button, before the dialog acts on it.
    void commandTriggered(int command);

protected:
    // Caption commands: 2 rejects the dialog, 46023 minimises it; windows
    // override this for their own reactions.
    virtual void onCommand(int command);
    // Drawing on top of the style's background, under the outline; the
    // result is kept until the size changes or invalidateBackground().
    virtual void paintBackgroundExtras(QPainter& painter, QSize size);
    void invalidateBackground();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createCaptionButtons();
    void placeCaptionButtons();
    void paintBackground(QPainter& painter, QSize size);

    int dialogId_;
    int style_;
    uint32_t captionButtons_;
    SkinScale scale_;
    bool draggable_;
    QMap<uint32_t, CImageButton*> captionButtonsByBit_;
    QImage waveBanner_;
    QImage captionIcon_;
    CMemoryDC background_;
    bool backgroundDirty_ = true;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace vt::ui
