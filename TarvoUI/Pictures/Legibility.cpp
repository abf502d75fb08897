/*
 * Works out the sRGB relative luminance and the contrast ratio of the WCAG, lays a translucent
 * colour over an opaque one, and steps a text colour's lightness away from its backdrop until the
 * two reach `minimumContrast`.
 */
#include "Legibility.h"

#include <algorithm>
#include <cmath>

namespace tarvo::Legibility {

namespace {

double luminance(const QColor& color) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

} // namespace

double contrast(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // E.g. white on black: (1 + 0.05) / (0 + 0.05) = 21; a colour on itself gives 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor over(const QColor& top, const QColor& bottom) {
    // The result is opaque: `top`'s alpha is spent in the mix.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

QColor legibleOn(const QColor& text, const QColor& backdrop) {
    const QColor opaque = over(text, backdrop);
    // Away from the backdrop: towards white on a dark one, black on a light one.
    const float step = luminance(backdrop) < 0.18 ? 0.02f : -0.02f;
    QColor hsl = opaque.toHsl();
    while (contrast(hsl, backdrop) < minimumContrast) {
        const float lightness = std::clamp(hsl.lightnessF() + step, 0.0f, 1.0f);
        hsl.setHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness);
        // At pure black or white the loop stops even if the ratio is still short of the minimum.
        if (lightness == 0.0f || lightness == 1.0f)
            break;
    }
    return hsl.toRgb();
}

} // namespace tarvo::Legibility
