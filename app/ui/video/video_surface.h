#pragma once

#include "app/ui/video/video_placement.h"

class QWidget;

namespace palimo::app {

class VideoFrameFeed;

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
