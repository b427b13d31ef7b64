#include "raster_video_surface.h"

#include "app/ui/receiver/video_frame_feed.h"
#include "app/ui/receiver/yuv_conversion.h"

#include <QPainter>

namespace palimo::app {

RasterVideoSurface::RasterVideoSurface(VideoFrameFeed &feed, QWidget *parent) : QWidget(parent), _feed(feed)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_feed, &VideoFrameFeed::frameReady, this, qOverload<>(&QWidget::update));
}

void RasterVideoSurface::setPlacement(const VideoPlacement &placement)
{
    if (placement.frameSize == _placement.frameSize && placement.mode == _placement.mode &&
        placement.pan == _placement.pan)
        return;
    _placement = placement;
    update();
}

void RasterVideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    std::shared_ptr<const engine::PixelBuffer> buffer = _feed.latest();
    if (!buffer || buffer->width() <= 0 || buffer->height() <= 0) {
        _feed.drawn(nullptr);
        return;
    }
    if (buffer != _converted) {
        _image = toRgbImage(*buffer);
        _converted = buffer;
    }
    const QSizeF frame = _placement.frameSize.isEmpty() ? QSizeF(_image.size()) : QSizeF(_placement.frameSize);
    const QRectF target = receiver_rules::videoRect(_placement.mode, QSizeF(size()), frame, _placement.pan);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _image);
    _feed.drawn(buffer);
}

} // namespace palimo::app
