#pragma once

#include "app/ui/receiver/receiver_view_rules.h"

#include <QPointF>
#include <QSize>

class QWidget;

namespace palimo::app {

class VideoFrameFeed;

/// Where and how a video surface draws: the frame's size as the decoder
/// reported it, the display mode and the pan of the "actual" mode.
struct VideoPlacement {
    QSize frameSize;
    VideoDisplayMode mode = VideoDisplayMode::Fit;
    QPointF pan;
};

/// A widget that draws the feed's latest frame at the placement, on black.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    virtual QWidget *widget() = 0;
    virtual void setPlacement(const VideoPlacement &placement) = 0;
    /// Whether frames go through OpenGL.
    virtual bool usesOpenGl() const = 0;
};

} // namespace palimo::app
