#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace palimo::app {

enum class VideoDisplayMode { Fit, Fill, Actual };

/// Where and how a video surface draws: the frame's size as the decoder
/// reported it, the display mode and the pan of the "actual" mode.
struct VideoPlacement {
    QSize frameSize;
    VideoDisplayMode mode = VideoDisplayMode::Fit;
    QPointF pan;
};

/// The pure rules of where the video lies, with no widgets.
namespace video_rules {

/// "fill" and "actual" by name; every other text is "fit".
VideoDisplayMode displayMode(const QString &name);
/// Where a `frame`-sized video lies in an `area` (both in logical points).
/// "actual" centres the unscaled frame and then moves it by `pan`.
QRectF videoRect(VideoDisplayMode mode, QSizeF area, QSizeF frame, QPointF pan = {});

} // namespace video_rules

} // namespace palimo::app
