#pragma once

#include "app/ui/receiver/video_surface.h"
#include "engine/texture_registry.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace palimo::app {

/// Draws frames without OpenGL: each new frame is converted to an RGB image
/// once and painted scaled.
class RasterVideoSurface final : public QWidget, public VideoSurface {
    Q_OBJECT

public:
    RasterVideoSurface(VideoFrameFeed &feed, QWidget *parent = nullptr);

    QWidget *widget() override { return this; }
    void setPlacement(const VideoPlacement &placement) override;
    bool usesOpenGl() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoFrameFeed &_feed;
    VideoPlacement _placement;
    std::shared_ptr<const engine::PixelBuffer> _converted;
    QImage _image;
};

} // namespace palimo::app
