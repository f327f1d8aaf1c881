#pragma once
// How much of a rendered page or drawing shows a colour.
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

// The pixels left of `right` whose colour lies within `tolerance` (red, green and blue
// differences added) of `colour`.
inline int PixelsNear(const QImage& image, const QColor& colour, int tolerance = 30, int right = 1 << 30) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < std::min(image.width(), right); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < tolerance)
                ++n;
        }
    return n;
}

}  // namespace testsupport
