// An off-screen drawing surface of a given size, kept between paints: the
// skinned backgrounds and the progress bar are painted into it once and
// only copied afterwards; it is rebuilt when the size changes.
#pragma once

#include <QPixmap>
#include <QSize>

namespace vt::ui {

class CMemoryDC {
public:
    // Makes a new transparent surface of `size` logical pixels at the
    // device pixel ratio `dpr`, dropping the old one. Throws CPlkException
    // with E_OUTOFMEMORY when the surface cannot be created. An empty size
    // leaves no surface (isValid() is false) and is not a failure.
    void Update(QSize size, qreal dpr = 1.0);
    // Update() only when the size or ratio differ; true when it was rebuilt.
    bool ensure(QSize size, qreal dpr = 1.0);

    bool isValid() const { return !pixmap_.isNull(); }
    QSize size() const { return size_; }
    QPixmap& pixmap() { return pixmap_; }
    const QPixmap& pixmap() const { return pixmap_; }

private:
    QPixmap pixmap_;
    QSize size_;
    qreal dpr_ = 1.0;
};

}  // namespace vt::ui
