/*
 * Paints a tree of layers through a QPainter, with the y axis flipped so layer space runs upwards
 * from the bottom of the view. Each layer is walked the same way: its presented or model
 * properties, its transform, a cull against the device, inherited opacity, its shadow, and then
 * its body, drawn either directly or through its mask. The body fills the background, draws the
 * layer's contents, paints sublayers by zPosition and strokes the border last. Shadows are blurred
 * alpha images made at a capped scale and held in a cost-bounded cache keyed by shape and shadow
 * properties. Masks become a clip, a gradient drawn over the content with DestinationIn, or a
 * separate mask image, with one reusable offscreen image per masking depth tracked by m_maskDepth.
 */
#include "LayerPainter.h"

#include "Animator.h"
#include "GradientLayer.h"
#include "RasterCache.h"
#include "ShapeLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

// A blurred shadow in premultiplied colour, stored top row first, with `scale` image pixels per
// point, so it covers its image size divided by `scale` in the casting layer's space.
struct LayerPainter::Shadow {
    QImage image;
    QPointF origin; // top-left of the image in the casting layer's space
    double scale = 1;
};

namespace {

// Shadows are blurred at no more than this many pixels of spread: a wide
// blur loses nothing when it is made smaller and drawn scaled up.
constexpr double finestShadowSigma = 16;
// The cap used instead of finestShadowSigma while the shadow's shape is animating, since a new
// blur is made every frame then.
constexpr double movingShadowSigma = 3;
// The total cost allowed in m_shadows, counted in kilobytes as shadowFor reckons each image's
// cost, so 32 MB of shadow pixels.
constexpr int shadowCacheKilobytes = 32 * 1024;

// Applies position, then the transform's translation, rotation and scale, then moves the anchor
// point of the bounds to the origin. For bounds (0,0,100,50), anchor (0.5,0.5) and position
// (200,100), the bounds point (50,25) lands on (200,100).
QTransform layerTransform(const LayerProperties& p) {
    QTransform t;
    t.translate(p.position.x, p.position.y);
    if (!p.transform.isIdentity()) {
        t.translate(p.transform.translationX, p.transform.translationY);
        t.rotateRadians(p.transform.rotation);
        t.scale(p.transform.scaleX, p.transform.scaleY);
    }
    t.translate(-p.anchorPoint.x * p.bounds.width - p.bounds.x,
                -p.anchorPoint.y * p.bounds.height - p.bounds.y);
    return t;
}

QRectF boundsRect(const LayerProperties& p) {
    return {p.bounds.x, p.bounds.y, p.bounds.width, p.bounds.height};
}

// Clamps the corner radius to half the shorter side: radius 30 on a 40 by 100 rectangle becomes
// 20, giving fully round ends. A zero or negative radius gives a plain rectangle.
QPainterPath roundedBounds(const LayerProperties& p) {
    QPainterPath path;
    const double r = std::min({p.cornerRadius, p.bounds.width / 2, p.bounds.height / 2});
    if (r > 0)
        path.addRoundedRect(boundsRect(p), r, r);
    else
        path.addRect(boundsRect(p));
    return path;
}

// Three box blurs in a row come close to a Gaussian of `sigma` pixels.
std::vector<int> boxRadii(double sigma) {
    // Picks an odd box width just below the ideal one, the next odd width above it, and how many
    // of the passes take the smaller one. For sigma 8 the ideal is about 16.03, so the widths are
    // 15 and 17, and m is 1.5, which rounds to 2. That gives radii {7, 7, 8}.
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
        (-4.0 * lower - 4);
    const int smaller = static_cast<int>(std::lround(m));
    std::vector<int> radii;
    for (int i = 0; i < passes; ++i)
        radii.push_back(((i < smaller ? lower : upper) - 1) / 2);
    return radii;
}

// A sliding-window mean along every row, or every column, with each line copied out first so that
// reads see only the values from before this pass. A radius of zero or less leaves the data
// untouched.
void boxPass(std::vector<std::uint8_t>& data, int width, int height, int radius, bool horizontal) {
    if (radius <= 0)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    const int window = 2 * radius + 1;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* base = data.data() + (horizontal ? l * width : l);
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = base[i * step];
        // Primes the sum with the first `radius` samples, so that adding line[radius] at i = 0
        // completes the window from 0 to radius.
        int sum = 0;
        for (int i = 0; i < std::min(radius, length); ++i)
            sum += line[static_cast<std::size_t>(i)];
        for (int i = 0; i < length; ++i) {
            const int in = i + radius;
            const int out = i - radius - 1;
            if (in < length)
                sum += line[static_cast<std::size_t>(in)];
            if (out >= 0)
                sum -= line[static_cast<std::size_t>(out)];
            // Divides by the full window even near the ends, where fewer samples were summed, so
            // samples beyond the line count as zero, like the transparent padding around a shadow.
            base[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
        }
    }
}

// Builds the key from raw bytes: each element's type and coordinates (17 bytes apiece), the fill
// rule, the radius, opacity, colour and scale. The offset is left out because it is applied only
// when the shadow is drawn.
QByteArray shadowKey(const QPainterPath& shape, const LayerProperties& p, double scale) {
    QByteArray key;
    const int n = shape.elementCount();
    key.reserve(n * 17 + 64);
    auto put = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        key.append(static_cast<char>(e.type));
        put(e.x);
        put(e.y);
    }
    put(static_cast<double>(shape.fillRule()));
    put(p.shadowRadius);
    put(p.shadowOpacity);
    put(p.shadowColor.red);
    put(p.shadowColor.green);
    put(p.shadowColor.blue);
    put(p.shadowColor.alpha);
    put(scale);
    return key;
}

// The stretches of a straight horizontal or vertical gradient (in its own
// space) where it is not fully opaque; none for any other gradient.
std::optional<QRegion> translucentStretches(const LayerProperties& g) {
    // Returns a region in the bounds' space: an empty region means the gradient is opaque
    // everywhere, and nullopt means nothing is known about it.
    if (g.gradientType != GradientType::axial || g.colors.empty())
        return std::nullopt;
    const bool horizontal = g.startPoint.y == g.endPoint.y && g.startPoint.x != g.endPoint.x;
    const bool vertical = g.startPoint.x == g.endPoint.x && g.startPoint.y != g.endPoint.y;
    if (!horizontal && !vertical)
        return std::nullopt;
    const std::size_t n = g.colors.size();
    std::vector<double> at(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Stops are spread evenly unless there is exactly one location per colour: three colours
        // sit at 0, 0.5 and 1.
        at[i] = n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1);
        if (g.locations.size() == n)
            at[i] = std::clamp(g.locations[i], 0.0, 1.0);
    }
    const Rect& b = g.bounds;
    const double from = horizontal ? g.startPoint.x : g.startPoint.y;
    const double to = horizontal ? g.endPoint.x : g.endPoint.y;
    auto stretch = [&](double t0, double t1) {
        // Along the axis in the bounds' space, padded by a pixel's worth.
        double a = from + t0 * (to - from);
        double c = from + t1 * (to - from);
        if (a > c)
            std::swap(a, c);
        if (horizontal)
            return QRect(QRectF(b.x + a * b.width - 1, b.y - 1, (c - a) * b.width + 2, b.height + 2)
                             .toAlignedRect());
        return QRect(QRectF(b.x - 1, b.y + a * b.height - 1, b.width + 2, (c - a) * b.height + 2)
                         .toAlignedRect());
    };
    QRegion region;
    // Stands for beyond either end, where the end colours carry on.
    const double far = 1e6;
    // Horizontal, from (0,0.5) to (1,0.5), with stops of alpha 1, 1 and 0: only [0.5,1] and
    // everything past 1 are added, which is the right half of the bounds plus a pixel.
    if (g.colors.front().alpha < 1)
        region += stretch(-far, at.front());
    if (g.colors.back().alpha < 1)
        region += stretch(at.back(), far);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (g.colors[i].alpha < 1 || g.colors[i + 1].alpha < 1)
            region += stretch(at[i], at[i + 1]);
    }
    return region;
}

} // namespace

// The cache's limit is counted in kilobytes.
LayerPainter::LayerPainter() : m_shadows(shadowCacheKilobytes) {}

// Frees the shadow images and the per-depth offscreen images, including the vector's storage; the
// layers' own RasterCaches are left as they are.
void LayerPainter::dropCachedPixels() {
    m_shadows.clear();
    m_offscreens.clear();
    m_offscreens.shrink_to_fit();
}

LayerPainter::~LayerPainter() = default;

void LayerPainter::paint(QPainter& painter, const Layer& root, double viewHeight,
                         double devicePixelRatio) {
    // Without an animator the time is 0; paintLayer uses it only for layers that have animations
    // and an animator.
    const double now = root.animator() ? root.animator()->now() : 0;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    // Puts the origin at the bottom of a view `viewHeight` tall with y upwards; save and restore
    // hand the painter back unchanged.
    painter.translate(0, viewHeight);
    painter.scale(1, -1);
    paintLayer(painter, root, now, devicePixelRatio);
    painter.restore();
}

QImage LayerPainter::render(const Layer& root, Size size, double ratio) {
    // Rounds up and keeps at least one pixel: 100.2 by 50 points at ratio 2 gives 201 by 100
    // pixels.
    const int w = std::max(1, static_cast<int>(std::ceil(size.width * ratio)));
    const int h = std::max(1, static_cast<int>(std::ceil(size.height * ratio)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, root, size.height, ratio);
    return image;
}

void LayerPainter::paintLayer(QPainter& painter, const Layer& layer, double now, double ratio) {
    LayerProperties presented;
    const LayerProperties* p = &layer.model();
    // `p` points at the model itself unless a presentation is taken, and later code compares it
    // with &layer.model() to tell whether the layer is animating.
    if (layer.hasAnimations() && layer.animator()) {
        presented = layer.presentation(now);
        p = &presented;
    }
    // Skips the shadow, contents and all sublayers as well.
    if (p->hidden || p->opacity <= 0)
        return;
    painter.save();
    painter.setTransform(layerTransform(*p), true);
    // A negative reach turns the cull off; otherwise the bounds are grown by it before being
    // tested against the device.
    if (const double reach = layer.paintReach(); reach >= 0) {
        // A tile scrolled beside the strip costs nothing to leave out.
        const Rect b = p->bounds;
        const QRectF area(b.x - reach, b.y - reach, b.width + 2 * reach, b.height + 2 * reach);
        if (painter.device() &&
            !painter.deviceTransform().mapRect(area).intersects(reachablePixels(painter))) {
            painter.restore();
            return;
        }
    }
    // Opacity above 1 is clamped; values multiply down the tree, so 0.5 inside 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * std::min(p->opacity, 1.0));
    if (p->shadowOpacity > 0 && p->shadowColor.isVisible()) {
        const QPainterPath shape = p->shadowPath ? *p->shadowPath : layer.shadowShape(*p);
        // A shape in motion gets a new shadow every frame: make it coarser then.
        const bool moving = p != &layer.model() && p->shadowPath != layer.model().shadowPath;
        if (!shape.isEmpty())
            paintShadow(painter, shape, *p, moving);
    }
    if (layer.mask())
        paintMasked(painter, layer, *p, now, ratio);
    else
        paintBody(painter, layer, *p, now, ratio);
    painter.restore();
}

void LayerPainter::paintBody(QPainter& painter, const Layer& layer, const LayerProperties& p,
                             double now, double ratio) {
    // A zero or negative width or height draws no background.
    if (p.backgroundColor.isVisible() && p.bounds.width > 0 && p.bounds.height > 0) {
        if (p.cornerRadius > 0) {
            // Rounded corners are dear to fill with antialiasing: keep the pixels.
            QByteArray key;
            for (double v :
                 {p.bounds.width, p.bounds.height, p.cornerRadius, p.backgroundColor.red,
                  p.backgroundColor.green, p.backgroundColor.blue, p.backgroundColor.alpha})
                key.append(reinterpret_cast<const char*>(&v), sizeof v);
            layer.m_backgroundCache.draw(
                painter, boundsRect(p), std::move(key), [&](QPainter& into) {
                    into.fillPath(roundedBounds(p), p.backgroundColor.toQColor());
                });
        } else {
            painter.fillRect(boundsRect(p), p.backgroundColor.toQColor());
        }
    }
    // Contents are settled only when the model is drawn, not a presentation.
    layer.drawContents(painter, p, PaintContext{ratio, &p == &layer.model()});
    const auto& subs = layer.sublayers();
    if (!subs.empty()) {
        painter.save();
        // The clip covers the sublayers only, not the layer's own contents or its border.
        if (p.masksToBounds)
            painter.setClipPath(roundedBounds(p), Qt::IntersectClip);
        // With every zPosition at 0, sublayers draw in list order without building a sorted copy.
        const bool layered = std::any_of(subs.begin(), subs.end(),
                                         [](const auto& s) { return s->model().zPosition != 0; });
        if (!layered) {
            for (const auto& sub : subs)
                paintLayer(painter, *sub, now, ratio);
        } else {
            std::vector<const Layer*> order;
            for (const auto& sub : subs)
                order.push_back(sub.get());
            // The stable sort keeps list order among equal zPositions. It sorts by the model's
            // zPosition, not the presented one.
            std::stable_sort(order.begin(), order.end(), [](const Layer* a, const Layer* b) {
                return a->model().zPosition < b->model().zPosition;
            });
            for (const Layer* sub : order)
                paintLayer(painter, *sub, now, ratio);
        }
        painter.restore();
    }
    // Drawn after the sublayers so it sits on top, and inset by half the width so that it lies
    // wholly inside the bounds. A 4-point border on (0,0,100,40) with radius 10 strokes
    // (2,2,96,36) at radius 8, so its outer edge keeps radius 10.
    if (p.borderWidth > 0 && p.borderColor.isVisible()) {
        LayerProperties inset = p;
        const double half = p.borderWidth / 2;
        inset.bounds = {p.bounds.x + half, p.bounds.y + half, p.bounds.width - p.borderWidth,
                        p.bounds.height - p.borderWidth};
        inset.cornerRadius = std::max(0.0, p.cornerRadius - half);
        painter.strokePath(roundedBounds(inset), QPen(p.borderColor.toQColor(), p.borderWidth));
    }
}

void LayerPainter::paintMasked(QPainter& painter, const Layer& layer, const LayerProperties& p,
                               double now, double ratio) {
    const Layer& mask = *layer.mask();
    const LayerProperties maskProps = mask.presentation();
    // A plain filled shape masks as a clip, without drawing offscreen.
    if (dynamic_cast<const ShapeLayer*>(&mask) && mask.sublayers().empty() && !mask.mask() &&
        maskProps.opacity >= 1 && maskProps.fillColor.alpha >= 1 &&
        !maskProps.strokeColor.isVisible() && !maskProps.backgroundColor.isVisible() &&
        !maskProps.hidden) {
        painter.save();
        painter.setClipPath(layerTransform(maskProps).map(maskProps.path), Qt::IntersectClip);
        paintBody(painter, layer, p, now, ratio);
        painter.restore();
        return;
    }
    const QTransform toDevice = painter.deviceTransform();
    // Only what the device shows of the layer is drawn offscreen: a strip
    // that slides in from beyond the window's edge, as on the first frames
    // of a show, costs no more than the part of it in the window.
    const QRect area =
        toDevice.mapRect(boundsRect(p)).toAlignedRect() & reachablePixels(painter).toAlignedRect();
    constexpr int largest = 8192;
    // An empty area, or one wider or taller than 8192 pixels, draws nothing of the layer.
    if (area.isEmpty() || area.width() > largest || area.height() > largest)
        return;
    // Maps layer space to the offscreen image, with the area's corner at pixel (0,0).
    const QTransform offscreen = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
    // One image per depth of masking, kept from frame to frame with the
    // paint engine Qt makes for it: making both anew costs more than the
    // drawing.
    if (m_offscreens.size() <= m_maskDepth)
        m_offscreens.resize(m_maskDepth + 1);
    QImage& content = m_offscreens[m_maskDepth];
    if (content.size() != area.size())
        content = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    // The image is reused from earlier frames, so it must be cleared each time.
    content.fill(Qt::transparent);
    // Raising the depth before drawing the body makes nested masked layers take the next slot
    // instead of this image; it is lowered again before the result is blitted.
    ++m_maskDepth;
    {
        QPainter cp(&content);
        cp.setRenderHints(painter.renderHints());
        cp.setTransform(offscreen);
        paintBody(cp, layer, p, now, ratio);
    }
    // A gradient that covers the layer masks by drawing itself over the
    // content; any other mask is drawn on its own first. Either covers the
    // whole area, so it goes in bands.
    const bool gradientOverAll =
        dynamic_cast<const GradientLayer*>(&mask) && mask.sublayers().empty() && !mask.mask() &&
        !maskProps.hidden && maskProps.opacity >= 1 && maskProps.transform.isIdentity() &&
        maskProps.frame() == p.bounds;
    if (gradientOverAll) {
        // Where the gradient is opaque it changes nothing: draw only the rest.
        const std::optional<QRegion> translucent = translucentStretches(maskProps);
        if (!translucent || !translucent->isEmpty()) {
            // DestinationIn scales each content pixel by the gradient's alpha, and the clip limits
            // the drawing to the translucent stretches.
            paintInBands(content, offscreen, painter.renderHints(), [&](QPainter& cp) {
                cp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                cp.setTransform(layerTransform(maskProps), true);
                if (translucent)
                    cp.setClipRegion(*translucent);
                mask.drawContents(cp, maskProps, PaintContext{ratio});
            });
        }
    } else {
        QImage alpha(area.size(), QImage::Format_ARGB32_Premultiplied);
        alpha.fill(Qt::transparent);
        {
            QPainter mp(&alpha);
            mp.setRenderHints(painter.renderHints());
            // The mask sits in the masked layer's space, as a sublayer would.
            mp.setTransform(offscreen);
            // paintLayer applies the mask's own transform, opacity and sublayers, just as it would
            // for a sublayer.
            paintLayer(mp, mask, now, ratio);
        }
        QPainter cp(&content);
        // Keeps the content only as far as the mask image's alpha allows.
        cp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        blitAtDevicePoint(cp, alpha, {0, 0});
    }
    --m_maskDepth;
    // The result is placed on whole device pixels at the area's corner.
    blitAtDevicePoint(painter, content, area.topLeft());
}

void LayerPainter::paintShadow(QPainter& painter, const QPainterPath& shape,
                               const LayerProperties& p, bool moving) {
    // A shadow cast wholly beside the device is not blurred for nothing; the
    // blur reaches three spreads out, and a pixel or so more where the
    // shadow is made coarse.
    const double reach = 1.5 * std::max(p.shadowRadius, 0.0) + 4;
    const QRectF cast = shape.boundingRect()
                            .adjusted(-reach, -reach, reach, reach)
                            .translated(p.shadowOffset.width, p.shadowOffset.height);
    if (painter.device() &&
        !painter.deviceTransform().mapRect(cast).intersects(reachablePixels(painter)))
        return;
    // Pixels per point where the shadow lands, offscreen or not.
    double scale = std::max(std::sqrt(std::abs(painter.deviceTransform().determinant())), 0.25);
    const double sigma = std::max(p.shadowRadius, 0.0) / 2;
    const double finest = moving ? movingShadowSigma : finestShadowSigma;
    // Radius 40 gives sigma 20; at scale 2 the blur would spread 40 pixels, above 16, so scale
    // becomes 0.8, and the image is blurred at 16 pixels and drawn 2.5 times larger. While moving,
    // the limit of 3 gives 0.15, which is raised to 0.25.
    if (sigma * scale > finest)
        scale = std::max(finest / sigma, 0.25);
    const Shadow* shadow = shadowFor(shape, p, scale);
    // There is no shadow when the image would be too large or the cache refused it.
    if (!shadow)
        return;
    const QRectF target(
        shadow->origin.x() + p.shadowOffset.width, shadow->origin.y() + p.shadowOffset.height,
        shadow->image.width() / shadow->scale, shadow->image.height() / shadow->scale);
    const QTransform device = painter.deviceTransform();
    // When the device has no rotation, flips y as paint sets it up, and matches the image's scale,
    // the image is copied pixel for pixel, since its rows are already stored top first.
    if (device.m12() == 0 && device.m21() == 0 && device.m22() < 0 &&
        std::abs(std::abs(device.m11()) - shadow->scale) < 1e-9 &&
        std::abs(std::abs(device.m22()) - shadow->scale) < 1e-9) {
        blitAtDevicePoint(painter, shadow->image, device.mapRect(target).topLeft());
        return;
    }
    // The image's rows run downwards on screen; the layer's space runs upwards.
    painter.save();
    painter.translate(target.left(), target.bottom());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, target.width(), target.height()), shadow->image);
    painter.restore();
}

const LayerPainter::Shadow* LayerPainter::shadowFor(const QPainterPath& shape,
                                                    const LayerProperties& p, double scale) {
    const QByteArray key = shadowKey(shape, p, scale);
    if (const Shadow* cached = m_shadows.object(key))
        return cached;
    const QRectF box = shape.boundingRect();
    const double sigma = std::max(p.shadowRadius, 0.0) / 2 * scale;
    // The padding fits the blur's three-sigma spread. Radius 10 at scale 2 gives sigma 10 and a
    // pad of 31, so a 100 by 50 box becomes 262 by 162 pixels.
    const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    const int w = static_cast<int>(std::ceil(box.width() * scale)) + 2 * pad;
    const int h = static_cast<int>(std::ceil(box.height() * scale)) + 2 * pad;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return nullptr;
    QImage cast(w, h, QImage::Format_ARGB32_Premultiplied);
    cast.fill(Qt::transparent);
    {
        // The shape is filled in black, scaled, inside the padding; only its alpha is used.
        QPainter cp(&cast);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.translate(pad, pad);
        cp.scale(scale, scale);
        cp.translate(-box.x(), -box.y());
        cp.fillPath(shape, Qt::black);
    }
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(cast.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(qAlpha(line[x]));
    }
    // Each radius is run across the rows and then down the columns.
    for (int radius : boxRadii(sigma)) {
        boxPass(alpha, w, h, radius, true);
        boxPass(alpha, w, h, radius, false);
    }
    auto shadow = std::make_unique<Shadow>();
    shadow->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    const double strength =
        std::clamp(p.shadowOpacity, 0.0, 1.0) * std::clamp(p.shadowColor.alpha, 0.0, 1.0);
    const double r = std::clamp(p.shadowColor.red, 0.0, 1.0);
    const double g = std::clamp(p.shadowColor.green, 0.0, 1.0);
    const double b = std::clamp(p.shadowColor.blue, 0.0, 1.0);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow->image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Colours are premultiplied: blurred alpha 200 at strength 0.5 with red 1 gives alpha
            // 100 and red 100.
            const double a = alpha[static_cast<std::size_t>(y * w + x)] * strength;
            line[x] = qRgba(static_cast<int>(r * a + 0.5), static_cast<int>(g * a + 0.5),
                            static_cast<int>(b * a + 0.5), static_cast<int>(a + 0.5));
        }
    }
    // Kept top row first, as it shows on screen.
    shadow->image = shadow->image.mirrored(false, true);
    // The origin is moved back by the pad, given in points.
    shadow->origin = {box.x() - pad / scale, box.y() - pad / scale};
    shadow->scale = scale;
    // Cost in kilobytes, at least 1: a 262 by 162 image costs 165.
    const int cost = std::max(1, w * h * 4 / 1024);
    const Shadow* result = shadow.get();
    // When the cache refuses the image it is deleted, so null is returned. Otherwise the cache
    // owns it, and the pointer is used at once by paintShadow before any later insert could evict
    // it.
    if (!m_shadows.insert(key, shadow.release(), cost))
        return nullptr;
    return result;
}

} // namespace tarvo
