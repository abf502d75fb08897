/*
 * Tests the badge that follows the pointer during a drag out of the shelf. BadgeContent::resolve
 * turns a delivery, a destination and an item count into a label, a conversion flag and an
 * optional bundle ID. BadgeWindow runs on a fake clock, two in-memory screens and a window system,
 * and fetches icons through a provider callback. It shows after a delay once the cursor leaves the
 * shelf, hangs beside the pointer and sizes its pill. BadgeView's layout, label contrast and
 * golden pictures are checked at pixel ratios 1 and 2.
 */
#include "Golden.h"

#include "CursorBadge.h"
#include "IconRenderer.h"
#include "Legibility.h"
#include "TarvoCore/L10n.h"
#include "TarvoPlatform/memory/FakeClock.h"
#include "TarvoPlatform/memory/MemoryDisplayOptions.h"
#include "TarvoPlatform/memory/MemoryPanelWindowSystem.h"
#include "TarvoPlatform/memory/MemoryScreens.h"

#include <QApplication>

#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

const ImageOptions jpeg2000{ImageFormat::jpeg, 2000, 0.85, true};
// The destination with a bundle ID, used wherever an application is under the pointer.
const ResolvedDestination editor{QStringLiteral("org.xfce.mousepad"), AppCategory::terminalOrEditor,
                                 std::nullopt};

TEST(BadgeContent, ResolvesTheDeliveryForAnApplicationWithABatchPrefix) {
    // The cases show the rules. A count above one puts the batch text and this separator before
    // the delivery's label. The original delivery is no conversion. An unknown destination gives
    // the original label and no bundle ID, even for a PDF delivery. No delivery at all falls back
    // to the original label.
    const QString dot = QStringLiteral(" \u00B7 ");
    const struct {
        const char* name;
        std::optional<Delivery> delivery;
        ResolvedDestination destination;
        qsizetype count;
        BadgeContent expected;
    } cases[] = {
        {"one item, converted",
         Delivery::image(jpeg2000),
         editor,
         1,
         {Delivery::image(jpeg2000).badgeText(), true, editor.bundleID}},
        {"two items",
         Delivery::plainText(),
         editor,
         2,
         {L10n::badgeBatch(2) + dot + L10n::badgePlainText(), true, editor.bundleID}},
        {"the original is no conversion",
         Delivery::original(),
         editor,
         1,
         {L10n::badgeOriginal(), false, editor.bundleID}},
        {"no application under the pointer",
         Delivery::pdf(),
         ResolvedDestination::unknown(),
         1,
         {L10n::badgeOriginal(), false, std::nullopt}},
        {"no delivery decided",
         std::nullopt,
         editor,
         3,
         {L10n::badgeBatch(3) + dot + L10n::badgeOriginal(), false, editor.bundleID}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BadgeContent::resolve(c.delivery, c.destination, c.count), c.expected) << c.name;
    EXPECT_EQ(BadgeContent::initial(), (BadgeContent{L10n::badgeOriginal(), false, std::nullopt}));
}

class BadgeWindowTest : public ::testing::Test {
protected:
    BadgeWindowTest() {
        ScreenMetrics screen;
        screen.frame = {0, 0, 1280, 800};
        screens.screens.push_back(screen);
        ScreenMetrics right;
        right.frame = {1280, 0, 1000, 800};
        screens.screens.push_back(right);
    }

    // Each lookup is counted. The icon is rendered at 14 × ratio pixels. The id "none" gets a null
    // image, so a badge can show without an icon.
    BadgeWindow make(const DisplayOptions* options = nullptr) {
        return BadgeWindow(clock, screens, &windows, options ? options : &display,
                           [this](const QString& id, double ratio) {
                               ++iconLookups;
                               QImage icon = IconRenderer::render(int(14 * ratio));
                               icon.setDevicePixelRatio(ratio);
                               return id == QStringLiteral("none") ? QImage() : icon;
                           });
    }

    FakeClock clock;
    MemoryScreens screens;
    MemoryPanelWindowSystem windows;
    MemoryDisplayOptions display;
    int iconLookups = 0;
};

TEST_F(BadgeWindowTest, ShowsOnlyAMomentAfterTheFirstExitOfAStayOutside) {
    BadgeWindow badge = make();
    const Date start = clock.now();
    // The second exit, 0.1 s later, does not restart the wait: leftTarvoAt stays at start. The
    // badge shows between 0.179 s and 0.181 s after the first exit. After re-entering, a new exit
    // shows it between 0.17 s and 0.19 s.
    badge.cursorLeftTarvo(start);
    clock.advance(0.1);
    badge.cursorLeftTarvo(clock.now());
    EXPECT_EQ(badge.timing().leftTarvoAt, start);
    clock.advance(0.079);
    EXPECT_FALSE(badge.isShowing());
    clock.advance(0.002);
    EXPECT_TRUE(badge.isShowing());

    // Coming back hides it; leaving again starts a new wait.
    badge.cursorEnteredTarvo();
    EXPECT_FALSE(badge.isShowing());
    EXPECT_FALSE(badge.timing().leftTarvoAt);
    badge.cursorLeftTarvo(clock.now());
    clock.advance(0.17);
    EXPECT_FALSE(badge.isShowing());
    clock.advance(0.02);
    EXPECT_TRUE(badge.isShowing());
}

TEST_F(BadgeWindowTest, HidingBeforeTheDelayMeansItNeverShows) {
    BadgeWindow badge = make();
    badge.cursorLeftTarvo(clock.now());
    clock.advance(0.1);
    // Hiding during the wait leaves no timer pending on the clock, and the badge never appears.
    badge.hide();
    clock.advance(1);
    EXPECT_FALSE(badge.isShowing());
    EXPECT_FALSE(badge.badge().isVisible());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(BadgeWindowTest, HangsBesideThePointerAndStaysFourPointsInsideItsScreen) {
    BadgeWindow badge = make();
    badge.apply({QStringLiteral("Plain text"), true, editor.bundleID});
    // w is the pill's fitted width, used in the expected x values below.
    const double w = badge.frame().width;
    ASSERT_EQ(w, badge.badge().fittingSize().width());
    ASSERT_GT(w, 34);
    // In the cases, x is the cursor plus 8 and y the cursor minus 34, then clamped 4 points inside
    // the given screen. For (100, 20), y clamps to 4. Over no screen nothing is clamped: (−50,
    // −50) gives (−42, −84). A screen smaller than the pill still puts the pill 4 points in from
    // its right and top edges, so x and y go negative.
    const struct {
        const char* name;
        QPointF cursor;
        std::optional<Rect> screen;
        double x;
        double y;
    } cases[] = {
        {"right of and below the hot spot", {100, 400}, Rect{0, 0, 1280, 800}, 108, 366},
        {"near the right edge", {1270, 400}, Rect{0, 0, 1280, 800}, 1280 - w - 4, 366},
        {"near the bottom", {100, 20}, Rect{0, 0, 1280, 800}, 108, 4},
        {"on the second screen's left edge", {1281, 400}, Rect{1280, 0, 1000, 800}, 1289, 366},
        {"over no screen", {-50, -50}, std::nullopt, -42, -84},
        {"a screen smaller than the pill", {5, 5}, Rect{0, 0, 10, 10}, 10 - w - 4, 10 - 22 - 4},
    };
    for (const auto& c : cases) {
        badge.follow(c.cursor, c.screen);
        EXPECT_EQ(badge.frame().x, c.x) << c.name;
        EXPECT_EQ(badge.frame().y, c.y) << c.name;
    }
}

TEST_F(BadgeWindowTest, TheWindowNeverTakesThePointerAndIsCutToThePillWithoutACompositor) {
    // Without a compositor the window's mask cuts it to the pill: the corners are out and the
    // centre (w/2, 11) is in.
    windows.compositor = false;
    BadgeWindow badge = make();
    EXPECT_TRUE(badge.badge().windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(badge.badge().windowFlags().testFlag(Qt::ToolTip));
    badge.apply({QStringLiteral("PNG"), true, editor.bundleID});
    badge.cursorLeftTarvo(clock.now());
    clock.advance(1);
    ASSERT_TRUE(badge.isShowing());
    // Cut to the pill: the corners are out, the middle is in.
    const QRegion mask = badge.badge().mask();
    const QSizeF size = badge.badge().fittingSize();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(int(size.width()) - 1, 21)));
    EXPECT_TRUE(mask.contains(QPoint(int(size.width() / 2), 11)));

    // With a compositor the window is whole and painted translucent.
    windows.compositor = true;
    // Hiding and showing again after the compositor switch lets the window take the new mode,
    // which leaves the mask empty.
    badge.hide();
    badge.cursorLeftTarvo(clock.now());
    clock.advance(1);
    EXPECT_TRUE(badge.badge().mask().isEmpty());
}

TEST_F(BadgeWindowTest, ItsShownWindowIsPlacedByTheProgramAlone) {
    BadgeWindow badge = make();
    EXPECT_TRUE(windows.placedLocally.isEmpty());
    // After each of two shows, placedLocally holds exactly the current handle's id.
    for (int shown = 0; shown < 2; ++shown) {
        badge.cursorLeftTarvo(clock.now());
        clock.advance(1);
        ASSERT_TRUE(badge.isShowing());
        const QWindow* handle = badge.badge().windowHandle();
        ASSERT_NE(handle, nullptr);
        // The identifier the window shows under now, not the widget's first one.
        EXPECT_EQ(windows.placedLocally, QSet<PanelWindowSystem::WindowID>{handle->winId()});
        badge.hide();
    }
}

TEST_F(BadgeWindowTest, ReduceTransparencyMakesItOpaqueAndReduceMotionShowsItAtOnce) {
    MemoryDisplayOptions options;
    options.setReduceTransparency(true);
    options.setReduceMotion(true);
    BadgeWindow badge = make(&options);
    badge.cursorLeftTarvo(clock.now());
    // 0.2 s is past the normal delay. Reduced motion shows the badge at full painted opacity, and
    // reduced transparency makes it opaque. Turning transparency back on takes effect only after
    // applyAccessibilitySettings.
    clock.advance(0.2);
    EXPECT_TRUE(badge.badge().isOpaque());
    EXPECT_EQ(badge.badge().paintedOpacity(), 1.0);

    options.setReduceTransparency(false);
    badge.applyAccessibilitySettings();
    EXPECT_FALSE(badge.badge().isOpaque());
}

TEST_F(BadgeWindowTest, ThePillIsSizedForItsLabelAndIcon) {
    BadgeWindow badge = make();
    badge.apply({QStringLiteral("Original"), false, QStringLiteral("none")});
    const BadgeView& view = badge.badge();
    EXPECT_FALSE(view.showsIcon());
    // Without an icon, the label sits 8 points from each side: width is labelWidth + 16. With an
    // icon, the icon takes 8–22 and the label starts at 26 = 8 + 14 + 4, giving width labelWidth +
    // 34. The height is 22, with icon and label placed at y 4.
    EXPECT_EQ(view.fittingSize(), QSizeF(view.labelWidth() + 16, 22));
    EXPECT_EQ(view.labelFrame().x(), 8);
    badge.apply({QStringLiteral("Original"), false, editor.bundleID});
    EXPECT_TRUE(view.showsIcon());
    EXPECT_EQ(view.fittingSize(), QSizeF(view.labelWidth() + 34, 22));
    EXPECT_EQ(view.iconFrame(), QRectF(8, 4, 14, 14));
    EXPECT_EQ(view.labelFrame(), QRectF(26, 4, view.labelWidth(), 14));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Original"));
    // A longer label widens the pill and its window; the old width is not kept.
    const double shorter = view.labelWidth();
    badge.apply({QStringLiteral("Original, as it was saved"), false, editor.bundleID});
    EXPECT_GT(view.labelWidth(), shorter);
    EXPECT_EQ(badge.frame().width, view.labelWidth() + 34);
}

// A theme's accent is often too dark for the dark pill: the conversion's
// label is lifted until it reads on the pill over a white window, and on
// the opaque pill.
TEST(BadgeView, AConversionLabelIsLegibleOnThePillWhateverTheAccent) {
    // The global palette is saved and restored at the end. In between, each accent is set as the
    // highlight colour. The label must reach the minimum contrast against the translucent pill
    // composited over white, and against the opaque pill's colour.
    const QPalette before = QApplication::palette();
    for (const QColor accent :
         {QColor(0x1c, 0x71, 0xd8), QColor(0x30, 0x8c, 0xc6), QColor(0x35, 0x84, 0xe4)}) {
        QPalette palette = before;
        palette.setColor(QPalette::Highlight, accent);
        QApplication::setPalette(palette);
        for (const bool opaque : {false, true}) {
            BadgeView view;
            view.apply(BadgeContent::resolve(Delivery::path(), editor, 1), {});
            view.applyAccessibilitySettings(opaque);
            ASSERT_TRUE(view.content().isConversion);
            const QColor behind =
                opaque ? QColor::fromRgbF(0.11f, 0.11f, 0.11f)
                       : Legibility::over(QColor::fromRgbF(0.09f, 0.09f, 0.10f, 0.82f), Qt::white);
            EXPECT_GE(Legibility::contrast(view.labelColor(), behind), Legibility::minimumContrast)
                << accent.name().toStdString() << (opaque ? " opaque" : " translucent");
        }
    }
    QApplication::setPalette(before);
}

// Icons are read off the main thread: the badge shows without its icon
// until the provider has it, then takes it and widens for it; a badge that
// has its icon, or names no application, is left as it is.
TEST_F(BadgeWindowTest, AnIconThatComesLaterIsTakenWhenItArrives) {
    bool ready = false;
    int lookups = 0;
    // The provider returns a null image until ready is set. This stands for an icon still being
    // read off the main thread.
    BadgeWindow badge(clock, screens, &windows, &display, [&](const QString&, double ratio) {
        ++lookups;
        QImage icon = IconRenderer::render(int(14 * ratio));
        icon.setDevicePixelRatio(ratio);
        return ready ? icon : QImage();
    });
    const BadgeView& view = badge.badge();
    badge.apply({QStringLiteral("Original"), false, editor.bundleID});
    EXPECT_FALSE(view.showsIcon());
    // Without the icon the window is labelWidth + 16 wide. After iconsArrived it widens to
    // labelWidth + 34.
    EXPECT_EQ(badge.frame().width, view.labelWidth() + 16);

    ready = true;
    badge.iconsArrived();
    EXPECT_TRUE(view.showsIcon());
    EXPECT_EQ(view.labelFrame().x(), 26);
    EXPECT_EQ(badge.frame().width, view.labelWidth() + 34);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Original"));

    // The lookup count stays the same after further iconsArrived calls, both when the icon is
    // already shown and when the content names no application.
    const int asked = lookups;
    badge.iconsArrived();
    badge.apply({QStringLiteral("Path"), false, std::nullopt});
    badge.iconsArrived();
    EXPECT_EQ(lookups, asked) << "nothing left to ask for";
    EXPECT_FALSE(view.showsIcon());
}

// The pill over a light desktop, as it is seen.
QImage picture(const BadgeView& view, int ratio) {
    // A 6-point margin on each side (12 in all, translated by 6) over a light grey fill. The image
    // size is in device pixels, rounded up.
    const QSizeF size = view.fittingSize() + QSizeF(12, 12);
    QImage image(qCeil(size.width() * ratio), qCeil(size.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(214, 218, 224));
    QPainter painter(&image);
    painter.translate(6, 6);
    view.paintPill(painter);
    return image;
}

TEST_F(BadgeWindowTest, GoldenPictures) {
    const struct {
        const char* name;
        BadgeContent content;
        bool opaque;
    } pictures[] = {
        {"badge-original", BadgeContent::initial(), false},
        {"badge-conversion", BadgeContent::resolve(Delivery::image(jpeg2000), editor, 1), false},
        {"badge-batch", BadgeContent::resolve(Delivery::path(), editor, 3), false},
        {"badge-original-app", BadgeContent::resolve(Delivery::original(), editor, 1), false},
        {"badge-opaque", BadgeContent::resolve(Delivery::plainText(), editor, 1), true},
    };
    for (int ratio : {1, 2}) {
        for (const auto& p : pictures) {
            BadgeView view;
            QImage icon;
            if (p.content.bundleID) {
                icon = IconRenderer::render(14 * ratio);
                icon.setDevicePixelRatio(ratio);
            }
            view.apply(p.content, icon);
            view.applyAccessibilitySettings(p.opaque);
            const QString name = QStringLiteral("%1@%2x.png").arg(QLatin1String(p.name)).arg(ratio);
            const QString mismatch = test::compareWithGolden(picture(view, ratio), name);
            EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        }
    }
}

} // namespace
} // namespace tarvo
