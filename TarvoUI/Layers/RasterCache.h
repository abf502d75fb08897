#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <functional>

namespace tarvo {

// A layer's drawing kept as pixels at the device's scale, redrawn only when
// what it shows changes. Drawing text and rounded images anew every frame
// costs far more than copying their pixels.
class RasterCache final {
public:
    // Draws `rect` (in the layer's space, y upwards) from the cache, first
    // rendering it with `render` when `key` differs from the last one or the
    // device's scale changed. A rotated or sheared painter draws directly.
    void draw(QPainter& painter, const QRectF& rect, QByteArray key,
              const std::function<void(QPainter&)>& render);
    // Forgets the pixels; the next draw renders them again.
    void clear();
    bool isEmpty() const { return m_image.isNull(); }

private:
    QByteArray m_key;
    QImage m_image;
};

// Qt's raster engine hands a fill of more than about a hundred spans (a
// span is a stretch of one row) to its thread pool and waits for it, which
// on a busy machine stalls the painting thread for as long as the pool's
// threads wait to run. Bands of this many rows stay below that.
constexpr int rowsPerBand = 16;

// Runs `render` over `image` a band of rows at a time, each through a
// painter of its own on a strip no taller than a band, as if it were run
// once with a painter on the whole image mapped by `transform` with
// `hints`. What the image holds already is painted over, as by one painter.
void paintInBands(QImage& image, const QTransform& transform, QPainter::RenderHints hints,
                  const std::function<void(QPainter&)>& render, int rows = rowsPerBand);

// Draws `image` (device pixels, top row first) with its top-left at the
// device point `topLeft`, pixel for pixel.
void blitAtDevicePoint(QPainter& painter, const QImage& image, QPointF topLeft);

// The device pixels a painter can reach; none without a device.
QRectF reachablePixels(const QPainter& painter);

} // namespace tarvo
