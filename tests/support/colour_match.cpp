#include "colour_match.h"

#include <algorithm>
#include <cstdlib>

namespace palimo::test {

bool closeTo(QColor actual, QColor expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

int pixelsNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    int hits = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            hits += closeTo(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return hits;
}

} // namespace palimo::test
