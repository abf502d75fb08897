#include "Animator.h"
#include "GradientLayer.h"
#include "LayerPainter.h"
#include "ShapeLayer.h"
#include "RasterCache.h"
#include "TextLayer.h"

#include "support/ThreadPoolWatch.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace tarvo;

namespace {

// The pixel under a point of the tree (y upwards, in points).
QColor at(const QImage& image, double x, double y) {
    const double r = image.devicePixelRatio();
    const int px = static_cast<int>(x * r);
    const int py = static_cast<int>(image.height() - y * r);
    return image.pixelColor(px, py);
}

// A root layer whose animations run on a clock that stands still.
struct AnimatedRoot {
    SteppedAnimationClock clock;
    Animator animator{clock};
    std::shared_ptr<Layer> root = Layer::make();

    explicit AnimatedRoot(Rect frame) {
        root->setAnimator(&animator);
        root->setFrame(frame);
    }
};

} // namespace

TEST(LayerPainter, DrawsWithYUpwardsAtEveryRatio) {
    for (double ratio : {1.0, 2.0}) {
        auto root = Layer::make();
        root->setFrame({0, 0, 100, 50});
        auto low = Layer::make();
        low->setFrame({10, 5, 20, 10});
        low->setBackgroundColor(Color::rgb(1, 0, 0));
        root->addSublayer(low);
        LayerPainter painter;
        const QImage image = painter.render(*root, {100, 50}, ratio);
        ASSERT_EQ(image.width(), static_cast<int>(100 * ratio));
        EXPECT_EQ(at(image, 20, 10), QColor(Qt::red)) << ratio;
        EXPECT_EQ(at(image, 20, 40).alpha(), 0) << ratio;
        EXPECT_EQ(at(image, 50, 10).alpha(), 0) << ratio;
    }
}

TEST(LayerPainter, AppliesOpacityTransformAndThePresentation) {
    AnimatedRoot tree({0, 0, 100, 100});
    Layer* root = tree.root.get();
    auto box = Layer::make();
    box->setFrame({40, 40, 20, 20});
    box->setBackgroundColor(Color::rgb(0, 0, 1));
    box->setTransform(Transform::scale(2)); // about its centre: 30..70
    root->addSublayer(box);
    LayerPainter painter;
    QImage image = painter.render(*root, {100, 100}, 1);
    EXPECT_EQ(at(image, 32, 50), QColor(Qt::blue));

    box->addAnimation(BasicAnimation(KeyPath::opacity, 0.5, 0.5, 1.0), "fade");
    image = painter.render(*root, {100, 100}, 1);
    EXPECT_NEAR(at(image, 50, 50).alphaF(), 0.5, 0.01);
}

TEST(LayerPainter, ShapesStrokesGradientsAndText) {
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 100});
    auto shape = ShapeLayer::make();
    shape->setFrame({0, 0, 200, 100});
    QPainterPath circle;
    circle.addEllipse(QPointF(50, 50), 20, 20);
    shape->setPath(circle);
    shape->setFillColor(Color::clear());
    shape->setStrokeColor(Color::rgb(0, 1, 0));
    shape->setLineWidth(4);
    shape->setStrokeEnd(0.5); // from the rightmost point, counter-clockwise over the top
    root->addSublayer(shape);

    auto fade = GradientLayer::make();
    fade->setFrame({100, 0, 100, 20});
    fade->setColors({Color::white(1, 0), Color::white(1, 1)});
    fade->setPoints({0, 0.5}, {1, 0.5});
    root->addSublayer(fade);

    auto text = TextLayer::make();
    text->setFrame({100, 40, 100, 30});
    text->setString(QStringLiteral("Drop here"));
    text->setFont(14, FontWeight::bold);
    text->setForegroundColor(Color::white(1));
    root->addSublayer(text);

    LayerPainter painter;
    const QImage image = painter.render(*root, {200, 100}, 2);
    EXPECT_GT(at(image, 50, 70).green(), 200); // top of the circle: drawn
    EXPECT_EQ(at(image, 50, 30).alpha(), 0);   // bottom: past the stroke's end
    EXPECT_LT(at(image, 105, 10).alpha(), 40);
    EXPECT_GT(at(image, 195, 10).alpha(), 220);
    int lit = 0;
    for (int y = 40 * 2; y < 70 * 2; ++y) {
        for (int x = 100 * 2; x < 200 * 2; ++x)
            lit += image.pixelColor(x, image.height() - 1 - y).alpha() > 128 ? 1 : 0;
    }
    EXPECT_GT(lit, 200);
}

TEST(LayerPainter, ShadowsAreBlurredOffsetAndCached) {
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 200});
    auto shape = ShapeLayer::make();
    shape->setFrame({0, 0, 200, 200});
    QPainterPath box;
    box.addRect(50, 80, 100, 60);
    shape->setPath(box);
    shape->setFillColor(Color::rgb(1, 1, 1));
    shape->setShadow(Color::rgb(0, 0, 0), 1.0, 16, {0, -20});
    root->addSublayer(shape);
    LayerPainter painter;
    const QImage image = painter.render(*root, {200, 200}, 2);
    EXPECT_EQ(painter.cachedShadowCount(), 1);
    const QColor below = at(image, 100, 70); // under the shape, where the shadow falls
    const QColor above = at(image, 100, 150);
    EXPECT_GT(below.alpha(), 100);
    EXPECT_LT(above.alpha(), below.alpha());
    // Soft: it fades out with distance.
    EXPECT_GT(at(image, 100, 62).alpha(), at(image, 100, 45).alpha());
    painter.render(*root, {200, 200}, 2);
    EXPECT_EQ(painter.cachedShadowCount(), 1);
}

TEST(LayerPainter, AShapeKeepsItsPixelsOnlyWhileItsLookHoldsStill) {
    // The shape was drawn at rest first, so a kept picture of the red box
    // at the left would show if it were reused when it must not be.
    struct Case {
        const char* name;
        BasicAnimation animation;
        Point showsAt;
        QColor shows;
        bool keeps;
    };
    const Case cases[] = {
        {"fading", BasicAnimation(KeyPath::opacity, 0.5, 0.5, 1.0), {20, 20}, QColor(255, 0, 0, 128),
         true},
        {"recoloured", BasicAnimation(KeyPath::fillColor, Color::rgb(0, 1, 0), Color::rgb(0, 1, 0), 1.0),
         {20, 20}, QColor(Qt::green), false},
        {"moving", BasicAnimation(KeyPath::position, Point{100, 25}, Point{100, 25}, 1.0),
         {70, 20}, QColor(Qt::red), false},
    };
    for (const Case& c : cases) {
        AnimatedRoot tree({0, 0, 100, 50});
        auto shape = ShapeLayer::make();
        shape->setFrame({0, 0, 100, 50});
        QPainterPath box;
        box.addRect(10, 10, 20, 20);
        shape->setPath(box);
        shape->setFillColor(Color::rgb(1, 0, 0));
        tree.root->addSublayer(shape);
        LayerPainter painter;
        painter.render(*tree.root, {100, 50}, 1);

        shape->addAnimation(c.animation, "change");
        const QImage image = painter.render(*tree.root, {100, 50}, 1);
        const QColor seen = at(image, c.showsAt.x, c.showsAt.y);
        EXPECT_NEAR(seen.red(), c.shows.red(), 2) << c.name;
        EXPECT_NEAR(seen.green(), c.shows.green(), 2) << c.name;
        EXPECT_NEAR(seen.alpha(), c.shows.alpha(), 2) << c.name;
        // Drawn again from nothing kept, mid-change.
        shape->dropCachedPixels();
        painter.render(*tree.root, {100, 50}, 1);
        EXPECT_EQ(shape->hasCachedPixels(), c.keeps) << c.name;
    }
}

TEST(LayerPainter, MasksLimitWhatALayerShows) {
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 100});
    auto face = Layer::make();
    face->setFrame({0, 0, 100, 100});
    face->setBackgroundColor(Color::rgb(1, 0, 0));
    auto clip = ShapeLayer::make();
    clip->setFrame({0, 0, 100, 100});
    QPainterPath lower;
    lower.addRect(0, 0, 100, 50);
    clip->setPath(lower);
    face->setMask(clip);
    root->addSublayer(face);

    auto strip = Layer::make();
    strip->setFrame({0, 60, 100, 40});
    strip->setBackgroundColor(Color::rgb(0, 0, 1));
    auto ends = GradientLayer::make();
    ends->setFrame({0, 0, 100, 40});
    ends->setColors(
        {Color::white(0, 0), Color::white(0, 1), Color::white(0, 1), Color::white(0, 0)});
    ends->setLocations({0, 0.2, 0.8, 1});
    ends->setPoints({0, 0.5}, {1, 0.5});
    strip->setMask(ends);
    root->addSublayer(strip);

    LayerPainter painter;
    for (double ratio : {1.0, 2.0}) {
        const QImage image = painter.render(*root, {100, 100}, ratio);
        EXPECT_EQ(at(image, 50, 25), QColor(Qt::red)) << ratio;
        EXPECT_EQ(at(image, 50, 55).alpha(), 0) << ratio;
        EXPECT_GT(at(image, 50, 80).alpha(), 250) << ratio;
        EXPECT_LT(at(image, 1, 80).alpha(), 20) << ratio;
    }
}

namespace {

// A strip as the shelf's: a layer masked by a fade, holding rounded tiles
// with a shadow and a name, placed at `origin` in a view 200 by 100 points.
std::shared_ptr<Layer> stripAt(Point origin) {
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 100});
    auto strip = Layer::make();
    strip->setFrame({origin.x, origin.y, 160, 70});
    auto fade = GradientLayer::make();
    fade->setFrame({0, 0, 160, 70});
    fade->setColors({Color::white(1, 1), Color::white(1, 0.2)});
    fade->setPoints({0, 0.5}, {1, 0.5});
    strip->setMask(fade);
    for (int i = 0; i < 3; ++i) {
        auto tile = Layer::make();
        tile->setFrame({8.0 + 50 * i, 20, 40, 40});
        tile->setBackgroundColor(Color::rgb(0.2, 0.5, 0.9, 1));
        tile->setCornerRadius(9);
        tile->setShadow(Color::rgb(0, 0, 0), 0.5, 3, {0, -2});
        auto name = TextLayer::make();
        name->setFrame({0, -16, 40, 12});
        name->setString(QStringLiteral("tile %1").arg(i));
        name->setFont(9, FontWeight::medium);
        name->setForegroundColor(Color::white(1));
        tile->addSublayer(name);
        strip->addSublayer(tile);
    }
    root->addSublayer(strip);
    return root;
}

} // namespace

// A strip that slides in from beyond an edge is drawn only where the view
// shows it, and those pixels are the ones a taller or wider view shows there.
TEST(LayerPainter, ALayerPartlyBeyondTheViewDrawsWhatShowsOfIt) {
    struct Case {
        const char* name;
        Point origin;
    };
    for (const Case& c :
         {Case{"above the top", {20, 80}}, Case{"below the bottom", {20, -40}},
          Case{"beside the left", {-70, 10}}, Case{"beside the right", {120, 10}}}) {
        LayerPainter painter;
        const QImage shown = painter.render(*stripAt(c.origin), {200, 100}, 1);
        // The same tree in a view 200 points larger each way, moved so that
        // the small view is its middle.
        auto whole = stripAt({c.origin.x + 200, c.origin.y + 200});
        whole->setFrame({0, 0, 600, 500});
        LayerPainter other;
        const QImage large = other.render(*whole, {600, 500}, 1);
        const QImage middle = large.copy(200, 200, 200, 100);
        // The fade's steps are rounded from where its rows start: a unit
        // either way.
        int lit = 0;
        int apart = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = middle.pixel(x, y);
                lit += qAlpha(a) > 0 ? 1 : 0;
                apart =
                    std::max({apart, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        EXPECT_LE(apart, 1) << c.name;
        EXPECT_GT(lit, 100) << c.name;
    }
}

// What lands wholly beside the view (a tile's pixels, its text, its shadow)
// is not drawn offscreen at all, until it comes into view.
TEST(LayerPainter, ALayerWhollyBeyondTheViewKeepsNoPixelsUntilItShows) {
    const std::shared_ptr<Layer> root = stripAt({20, 150});
    const Layer& strip = *root->sublayers().front();
    LayerPainter painter;
    QImage image = painter.render(*root, {200, 100}, 1);
    EXPECT_EQ(image.pixelColor(100, 50).alpha(), 0);
    EXPECT_EQ(painter.cachedShadowCount(), 0);
    for (const auto& tile : strip.sublayers()) {
        EXPECT_FALSE(tile->hasCachedPixels());
        EXPECT_FALSE(tile->sublayers().front()->hasCachedPixels());
    }
    root->sublayers().front()->setPosition({100, 50});
    image = painter.render(*root, {200, 100}, 1);
    EXPECT_EQ(painter.cachedShadowCount(), 1);
    for (const auto& tile : strip.sublayers()) {
        EXPECT_TRUE(tile->hasCachedPixels());
        EXPECT_TRUE(tile->sublayers().front()->hasCachedPixels());
    }
}

// Drawn a band at a time, a drawing is the one a single painter makes over
// the whole image, and Qt does it all on the painting thread; drawn at
// once, each of these fills is large enough for Qt to hand it to its pool.
TEST(LayerPainter, DrawingInBandsMatchesOnePainterAndKeepsToItsThread) {
    QImage picture(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 4, y * 5, (x * y) % 256, 255));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(4.3, 3.6, 90.2, 84.7), 14, 14);
    struct Case {
        const char* name;
        std::function<void(QPainter&)> render;
    };
    const Case cases[] = {
        {"a rounded fill", [&](QPainter& p) { p.fillPath(rounded, QColor(255, 255, 255, 18)); }},
        {"a picture through rounded corners",
         [&](QPainter& p) {
             QBrush brush(picture);
             brush.setTransform(QTransform::fromScale(1.6, -1.9) * QTransform::fromTranslate(2, 90));
             p.fillPath(rounded, brush);
         }},
        {"a fade over what is there",
         [&](QPainter& p) {
             QLinearGradient fade(0, 0, 100, 0);
             fade.setColorAt(0, QColor(0, 0, 0, 0));
             fade.setColorAt(1, QColor(0, 0, 0, 255));
             p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
             p.fillRect(QRectF(0, 0, 100, 90), fade);
         }},
    };
    for (double ratio : {1.0, 2.0}) {
        // The layer tree's mapping: y upwards, moved by part of a pixel.
        const QTransform transform(ratio, 0, 0, -ratio, 0.4, 90 * ratio + 0.7);
        QImage start(int(100 * ratio) + 2, int(90 * ratio) + 2,
                     QImage::Format_ARGB32_Premultiplied);
        start.fill(QColor(40, 90, 160, 200));
        const QPainter::RenderHints hints =
            QPainter::Antialiasing | QPainter::SmoothPixmapTransform;
        for (const Case& c : cases) {
            QImage whole = start.copy();
            const bool wholeHandsOff = !test::runsWithoutThePool(
                [&] {
                    QPainter p(&whole);
                    p.setRenderHints(hints);
                    p.setTransform(transform);
                    c.render(p);
                },
                1000);
            EXPECT_TRUE(wholeHandsOff) << c.name << " at " << ratio << ": too small to show";
            QImage banded = start.copy();
            EXPECT_TRUE(test::runsWithoutThePool(
                [&] { paintInBands(banded, transform, hints, c.render); }))
                << c.name << " at " << ratio;
            int apart = 0;
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    const QRgb a = whole.pixel(x, y);
                    const QRgb b = banded.pixel(x, y);
                    apart = std::max(
                        {apart, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            EXPECT_LE(apart, 1) << c.name << " at " << ratio;
        }
    }
}
