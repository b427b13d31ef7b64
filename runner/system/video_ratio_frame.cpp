#include "video_ratio_frame.h"

#include <algorithm>
#include <cmath>

namespace palimo::runner {

std::optional<QRect> videoRatioFrame(const QRect &frame, double videoWidth, double videoHeight, const QRect &visible)
{
    // Written so that NaN fails too.
    if (!(videoWidth > 0) || !(videoHeight > 0) || !std::isfinite(videoWidth) || !std::isfinite(videoHeight))
        return std::nullopt;
    const double area = static_cast<double>(frame.width()) * frame.height();
    const double ratio = videoWidth / videoHeight;
    // std::round rounds halves away from zero.
    double height = std::round(std::sqrt(area / ratio));
    double width = std::round(ratio * height);
    // A window taller or wider than the screen would hide its title bar and
    // part of the video: shrink it at the same ratio until it fits.
    if (height > visible.height()) {
        height = visible.height();
        width = std::round(ratio * height);
    }
    if (width > visible.width()) {
        width = visible.width();
        height = std::round(width / ratio);
    }
    width = std::max(320.0, width);
    height = std::max(240.0, height);
    const double midX = visible.x() + visible.width() / 2.0;
    const double midY = visible.y() + visible.height() / 2.0;
    const double x = std::round(midX - width / 2.0);
    const double y = std::round(midY - height / 2.0);
    return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

} // namespace palimo::runner
