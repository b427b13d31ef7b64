#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace palimo::test {

/// Whether two colours differ by at most `tolerance` in each channel.
bool closeTo(QColor actual, QColor expected, int tolerance = 12);

/// The pixels of `area` (clipped to the picture) within `tolerance` of `colour`.
int pixelsNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance);

} // namespace palimo::test
