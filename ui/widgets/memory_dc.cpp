#include "ui/widgets/memory_dc.h"

#include <cmath>

#include "ui/widgets/plk_exception.h"
#include "ui/widgets/skin_metrics.h"

namespace vt::ui {

void CMemoryDC::Update(QSize size, qreal dpr)
{
    pixmap_ = QPixmap();
    size_ = QSize();
    dpr_ = dpr;
    if (size.isEmpty())
        return;  // nothing to draw on, nothing to allocate
    // Refuse sizes whose byte count would not fit an int before asking Qt.
    const double bytes = std::ceil(size.width() * dpr) * std::ceil(size.height() * dpr) * 4.0;
    if (bytes > 1.0e9)
        VT_THROW_PLK(kEOutOfMemory, "CMemoryDC::Update");
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr))));
    if (pixmap.isNull())
        VT_THROW_PLK(kEOutOfMemory, "CMemoryDC::Update");
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    pixmap_ = std::move(pixmap);
    size_ = size;
    dpr_ = dpr;
}

bool CMemoryDC::ensure(QSize size, qreal dpr)
{
    if (size == size_ && dpr == dpr_ && (isValid() || size.isEmpty()))
        return false;
    Update(size, dpr);
    return true;
}

}  // namespace vt::ui
