#include "RasterCache.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvo {

void blitAtDevicePoint(QPainter& painter, const QImage& image, QPointF topLeft) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.resetTransform();
    const QPointF at(std::round(topLeft.x()) / ratio, std::round(topLeft.y()) / ratio);
    // Qt hands the blending of more than about a hundred rows to its thread
    // pool; for images this small the hand-off costs more than it saves, so
    // they go in bands. (Setting the image's ratio here would copy its
    // pixels; the target rectangle says the same.)
    constexpr int band = 64;
    const double w = image.width() / ratio;
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        painter.drawImage(QRectF(at.x(), at.y() + y / ratio, w, rows / ratio), image,
                          QRectF(0, y, image.width(), rows));
    }
    painter.restore();
}

void paintInBands(QImage& image, const QTransform& transform, QPainter::RenderHints hints,
                  const std::function<void(QPainter&)>& render, int rows) {
    if (image.isNull() || rows < 1)
        return;
    // A strip only a band tall also keeps the rasteriser from walking the
    // parts of a shape outside the band, which a clip would not.
    QImage strip(image.width(), std::min(rows, image.height()), image.format());
    const qsizetype rowBytes = std::min(strip.bytesPerLine(), image.bytesPerLine());
    for (int top = 0; top < image.height(); top += strip.height()) {
        const int count = std::min(strip.height(), image.height() - top);
        for (int y = 0; y < count; ++y)
            std::memcpy(strip.scanLine(y), image.constScanLine(top + y), size_t(rowBytes));
        {
            QPainter painter(&strip);
            painter.setRenderHints(hints);
            painter.setTransform(transform * QTransform::fromTranslate(0, -top));
            render(painter);
        }
        for (int y = 0; y < count; ++y)
            std::memcpy(image.scanLine(top + y), strip.constScanLine(y), size_t(rowBytes));
    }
}

QRectF reachablePixels(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (!device)
        return {};
    // An image counts in pixels already; a widget in points.
    const double scale =
        device->devType() == QInternal::Image ? 1.0 : std::max(1.0, device->devicePixelRatioF());
    return {0, 0, device->width() * scale, device->height() * scale};
}

void RasterCache::clear() {
    m_key.clear();
    m_image = QImage();
}

void RasterCache::draw(QPainter& painter, const QRectF& rect, QByteArray key,
                       const std::function<void(QPainter&)>& render) {
    const QTransform device = painter.deviceTransform();
    if (device.m12() != 0 || device.m21() != 0 || rect.isEmpty()) {
        render(painter);
        return;
    }
    const double sx = std::abs(device.m11());
    const double sy = std::abs(device.m22());
    const QRectF target = device.mapRect(rect);
    // Pixels that land beside the device would be drawn for nothing, as for
    // the tiles of a strip still sliding in from beyond the window's edge.
    if (painter.device() && !target.intersects(reachablePixels(painter)))
        return;
    // The pixels are drawn on the device's grid where they will be shown, so
    // they land exactly; a move by part of a pixel draws them again.
    const QPoint corner(static_cast<int>(std::floor(target.left())),
                        static_cast<int>(std::floor(target.top())));
    const double fx = target.left() - corner.x();
    const double fy = target.top() - corner.y();
    const int w = static_cast<int>(std::ceil(fx + target.width()));
    const int h = static_cast<int>(std::ceil(fy + target.height()));
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        render(painter);
        return;
    }
    const double grid[] = {sx,
                           sy,
                           std::round(fx * 64),
                           std::round(fy * 64),
                           device.m11() < 0 ? -1.0 : 1.0,
                           device.m22() < 0 ? -1.0 : 1.0};
    key.append(reinterpret_cast<const char*>(grid), sizeof grid);
    if (key != m_key || m_image.isNull()) {
        m_image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        // The painter's own mapping, moved so that the pixel at the corner
        // lands on the image's origin.
        paintInBands(m_image,
                     QTransform(device.m11(), 0, 0, device.m22(), device.dx() - corner.x(),
                                device.dy() - corner.y()),
                     painter.renderHints(), render);
        m_key = std::move(key);
    }
    blitAtDevicePoint(painter, m_image, corner);
}

} // namespace tarvo
