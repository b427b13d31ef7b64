#pragma once

#include "app/ui/video/video_surface.h"
#include "engine/texture_registry.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace palimo::app {

/// Draws frames without OpenGL. The texture's source is told the size the
/// frame is drawn at, and hands out each new frame already converted and
/// scaled to it (off the main thread), so a draw only copies that picture
/// into the video's rectangle; a new frame repaints that rectangle and nothing
/// else. A frame the source hands out as decoded (none converted yet, or a
/// source that does not convert) is converted here, once.
class RasterVideoSurface final : public QWidget, public VideoSurface {
    Q_OBJECT

public:
    RasterVideoSurface(VideoFrameFeed &feed, QWidget *parent = nullptr);

    QWidget *widget() override { return this; }
    void setPlacement(const VideoPlacement &placement) override;
    bool usesOpenGl() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// Where the frame lies, in whole logical pixels.
    QRect targetRect(QSize frame) const;
    void sendDrawSize();
    void onFrameReady();

    VideoFrameFeed &_feed;
    VideoPlacement _placement;
    // The decoded frame last converted here, and its picture.
    std::shared_ptr<const engine::PixelBuffer> _converted;
    QImage _convertedImage;
    // The frame on screen: its memory stays referenced while it is read.
    std::shared_ptr<const engine::PixelBuffer> _shown;
    QRect _shownRect;
};

} // namespace palimo::app
