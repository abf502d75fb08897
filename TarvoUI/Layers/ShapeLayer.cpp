/*
 * Draws a layer that shows a path: filled in one colour, then stroked, with a partial stroke made
 * as a single dash. Each setter writes one model property and reports the change through
 * changed(). drawContents keeps the pixels in the layer's raster cache when the presented shape is
 * settled or differs from the model only in properties outside its key and placement; otherwise it
 * draws directly. A filled shape casts its shadow from its own path.
 */
#include "ShapeLayer.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarvo {

namespace {

// Any value outside the enum gives a flat cap; penJoin below falls back to a miter join in the
// same way.
Qt::PenCapStyle penCap(LineCap cap) {
    switch (cap) {
    case LineCap::butt:
        return Qt::FlatCap;
    case LineCap::round:
        return Qt::RoundCap;
    case LineCap::square:
        return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle penJoin(LineJoin join) {
    switch (join) {
    case LineJoin::miter:
        return Qt::MiterJoin;
    case LineJoin::round:
        return Qt::RoundJoin;
    case LineJoin::bevel:
        return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}

// What a shape's pixels depend on: its path, colours and stroke.
QByteArray shapeKey(const LayerProperties& p) {
    QByteArray key;
    // Element types and coordinates go in as raw bytes, so any change to the geometry changes the
    // key. Position and transform are left out; the raster cache adds the device grid to the key.
    auto put = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (int i = 0; i < p.path.elementCount(); ++i) {
        const QPainterPath::Element e = p.path.elementAt(i);
        key.append(static_cast<char>(e.type));
        put(e.x);
        put(e.y);
    }
    for (double v :
         {p.fillColor.red, p.fillColor.green, p.fillColor.blue, p.fillColor.alpha,
          p.strokeColor.red, p.strokeColor.green, p.strokeColor.blue, p.strokeColor.alpha,
          p.lineWidth, p.strokeStart, p.strokeEnd, static_cast<double>(p.lineCap),
          static_cast<double>(p.lineJoin), static_cast<double>(p.path.fillRule())})
        put(v);
    return key;
}

} // namespace

// Every setter here stores its value unchecked; stroke fractions are clamped only when the stroke
// is drawn.
void ShapeLayer::setPath(const QPainterPath& path) {
    mutableModel().path = path;
    changed();
}

void ShapeLayer::setFillColor(const Color& color) {
    mutableModel().fillColor = color;
    changed();
}

void ShapeLayer::setStrokeColor(const Color& color) {
    mutableModel().strokeColor = color;
    changed();
}

void ShapeLayer::setLineWidth(double width) {
    mutableModel().lineWidth = width;
    changed();
}

void ShapeLayer::setLineCap(LineCap cap) {
    mutableModel().lineCap = cap;
    changed();
}

void ShapeLayer::setLineJoin(LineJoin join) {
    mutableModel().lineJoin = join;
    changed();
}

void ShapeLayer::setStrokeStart(double fraction) {
    mutableModel().strokeStart = fraction;
    changed();
}

void ShapeLayer::setStrokeEnd(double fraction) {
    mutableModel().strokeEnd = fraction;
    changed();
}

void ShapeLayer::drawContents(QPainter& painter, const LayerProperties& p,
                              const PaintContext& context) const {
    if (p.path.isEmpty())
        return;
    QByteArray key = shapeKey(p);
    // A shape that changes or moves every frame is drawn directly rather
    // than kept; one that only fades keeps its pixels, as filling the whole
    // outline again each frame of the fade costs far more than drawing them.
    const LayerProperties& rest = model();
    // True when the presented shape matches the model in placement and in every property the key
    // holds, so only other properties, such as opacity, can differ.
    const bool onlyFades = p.bounds == rest.bounds && p.position == rest.position &&
                           p.anchorPoint == rest.anchorPoint && p.transform == rest.transform &&
                           key == shapeKey(rest);
    if (!context.settled && !onlyFades) {
        drawShape(painter, p);
        return;
    }
    // A stroke spreads half its width past the path; padding by the full width plus a pixel also
    // covers antialiasing. A 4-point line pads by 5.
    const double reach = p.strokeColor.isVisible() ? p.lineWidth + 1 : 1;
    const QRectF area = p.path.boundingRect().adjusted(-reach, -reach, reach, reach);
    contentsCache().draw(painter, area, std::move(key),
                         [&](QPainter& into) { drawShape(into, p); });
}

void ShapeLayer::drawShape(QPainter& painter, const LayerProperties& p) {
    if (p.fillColor.isVisible())
        painter.fillPath(p.path, p.fillColor.toQColor());
    const double start = std::clamp(p.strokeStart, 0.0, 1.0);
    const double end = std::clamp(p.strokeEnd, 0.0, 1.0);
    if (!p.strokeColor.isVisible() || p.lineWidth <= 0 || end <= start)
        return;
    QPen pen(p.strokeColor.toQColor(), p.lineWidth);
    pen.setCapStyle(penCap(p.lineCap));
    pen.setJoinStyle(penJoin(p.lineJoin));
    // For a path 200 long with width 4, start 0.25 and end 0.75: the dash is 25 widths, the gap
    // 50.25 and the offset -12.5, so the dash begins 50 points in. The gap is longer than the
    // path, so the dash never repeats.
    if (start > 0 || end < 1) {
        // A partial stroke is a dash as long as the visible part, offset to
        // its start; dash lengths count in line widths.
        const double length = p.path.length();
        const double w = p.lineWidth;
        pen.setDashPattern({(end - start) * length / w, (length + 1) / w});
        pen.setDashOffset(-start * length / w);
    }
    painter.strokePath(p.path, pen);
}

QPainterPath ShapeLayer::shadowShape(const LayerProperties& p) const {
    // An unfilled shape falls back to the base layer's shadow shape rather than its stroke.
    if (p.fillColor.isVisible())
        return p.path;
    return Layer::shadowShape(p);
}

} // namespace tarvo
