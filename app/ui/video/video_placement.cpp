#include "video_placement.h"

namespace palimo::app::video_rules {

VideoDisplayMode displayMode(const QString &name)
{
    if (name == QLatin1String("fill"))
        return VideoDisplayMode::Fill;
    if (name == QLatin1String("actual"))
        return VideoDisplayMode::Actual;
    return VideoDisplayMode::Fit;
}

QRectF videoRect(VideoDisplayMode mode, QSizeF area, QSizeF frame, QPointF pan)
{
    if (frame.isEmpty() || area.isEmpty())
        return {};
    QSizeF size = frame;
    if (mode != VideoDisplayMode::Actual) {
        const double aspect = frame.width() / frame.height();
        const bool widerThanArea = aspect > area.width() / area.height();
        // Fit keeps the whole frame inside; fill covers the area, the rest is clipped.
        if (widerThanArea == (mode == VideoDisplayMode::Fit))
            size = QSizeF(area.width(), area.width() / aspect);
        else
            size = QSizeF(area.height() * aspect, area.height());
    }
    QRectF rect(QPointF(0, 0), size);
    rect.moveCenter(QPointF(area.width() / 2, area.height() / 2));
    if (mode == VideoDisplayMode::Actual)
        rect.translate(pan);
    return rect;
}

} // namespace palimo::app::video_rules
