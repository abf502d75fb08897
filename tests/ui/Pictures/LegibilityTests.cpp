/*
 * Checks Legibility's contrast ratio, its compositing with over() and legibleOn(). Each listed
 * text colour starts below minimumContrast against its backdrop. legibleOn must lift it to at
 * least that ratio and less than 0.6 above it, moving lighter or darker as listed and keeping the
 * hue of saturated colours. Colours that are already legible come back unchanged.
 */
#include "Legibility.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Legibility, TextIsMadeJustLegibleAwayFromItsBackdropKeepingItsHue) {
    EXPECT_NEAR(Legibility::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Legibility::contrast(Qt::white, Qt::white), 1.0, 0.01);

    // The dark pill of the badge seen over a white window, and a light table.
    const QColor pillOverWhite =
        Legibility::over(QColor::fromRgbF(0.09f, 0.09f, 0.10f, 0.82f), Qt::white);
    const struct {
        const char* what;
        QColor text;
        QColor backdrop;
        bool lighter;
    } cases[] = {
        {"a dark accent on the pill", QColor(0x1c, 0x71, 0xd8), pillOverWhite, true},
        {"a mid accent on the pill", QColor(0x30, 0x8c, 0xc6), pillOverWhite, true},
        {"placeholder grey on white", QColor(0x9a, 0x9a, 0x9a), Qt::white, false},
        {"translucent grey on white", QColor(0, 0, 0, 90), Qt::white, false},
    };
    for (const auto& c : cases) {
        const QColor opaque = Legibility::over(c.text, c.backdrop);
        // ASSERT rather than EXPECT, so a case that is already legible stops the test instead of
        // passing for nothing.
        ASSERT_LT(Legibility::contrast(opaque, c.backdrop), Legibility::minimumContrast) << c.what;
        const QColor made = Legibility::legibleOn(c.text, c.backdrop);
        EXPECT_GE(Legibility::contrast(made, c.backdrop), Legibility::minimumContrast) << c.what;
        EXPECT_LT(Legibility::contrast(made, c.backdrop), Legibility::minimumContrast + 0.6)
            << c.what << ": no further than needed";
        EXPECT_EQ(made.lightnessF() > opaque.lightnessF(), c.lighter) << c.what;
        // Hue is compared only above 0.1 saturation, because near-grey colours have no steady hue.
        if (opaque.hslSaturationF() > 0.1f) {
            EXPECT_NEAR(made.hslHueF(), opaque.hslHueF(), 0.02) << c.what;
        }
    }
    // What is legible already stays as it is.
    EXPECT_EQ(Legibility::legibleOn(Qt::white, pillOverWhite), QColor(Qt::white));
    EXPECT_EQ(Legibility::legibleOn(QColor(0x20, 0x20, 0x20), Qt::white), QColor(0x20, 0x20, 0x20));
}

} // namespace
} // namespace tarvo
