#pragma once

#include <QColor>

namespace tarvo::Legibility {

// The ratio text needs against what is behind it to be read easily.
inline constexpr double minimumContrast = 4.5;

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);
// `top` laid over an opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);
// `text` itself when it reaches `minimumContrast` on `backdrop`; otherwise
// the same hue made lighter on a dark backdrop, darker on a light one, just
// until it does.
QColor legibleOn(const QColor& text, const QColor& backdrop);

} // namespace tarvo::Legibility
