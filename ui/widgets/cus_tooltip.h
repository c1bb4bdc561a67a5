// CCusToolTip: the balloon hint. A white rounded body with a #D4DFEB
// outline and a pointer whose apex sits on the tip point; the text is
// wrapped by the hint rule (hint_wrap.h) for 222 pixels in the hint's own
// font (17 × YScale YaHei for Chinese, 13 × YScale otherwise).
#pragma once

#include <QLabel>
#include <QRegion>
#include <QWidget>

#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

class CCusToolTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 589;
    static constexpr int kLabelId = 1083;

    // Lays the hint out for `text` with its apex at `tipPoint` (screen
    // coordinates). The owner shows it (show()) and deletes it.
    CCusToolTip(const QString& text, QPoint tipPoint, QWidget* owner);

    QString wrappedText() const { return wrapped_; }
    QLabel* label() const { return label_; }
    const HintLayout& hintLayout() const { return layout_; }
    const QRegion& windowRegion() const { return region_; }
    const SkinScale& skinScale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinScale scale_;
    QString wrapped_;
    QLabel* label_ = nullptr;
    HintLayout layout_;
    QRegion region_;
};

}  // namespace vt::ui
