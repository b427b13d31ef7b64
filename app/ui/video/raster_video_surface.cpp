#include "raster_video_surface.h"

#include "app/ui/theme/plm_theme.h"
#include "app/ui/video/video_frame_feed.h"
#include "app/ui/video/yuv_conversion.h"

#include <QPaintEvent>
#include <QPainter>

namespace palimo::app {

RasterVideoSurface::RasterVideoSurface(VideoFrameFeed &feed, QWidget *parent) : QWidget(parent), _feed(feed)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_feed, &VideoFrameFeed::frameReady, this, &RasterVideoSurface::onFrameReady);
}

void RasterVideoSurface::setPlacement(const VideoPlacement &placement)
{
    if (placement.frameSize == _placement.frameSize && placement.mode == _placement.mode &&
        placement.pan == _placement.pan)
        return;
    _placement = placement;
    sendDrawSize();
    update();
}

void RasterVideoSurface::resizeEvent(QResizeEvent *)
{
    sendDrawSize();
}

QRect RasterVideoSurface::targetRect(QSize frame) const
{
    const QSizeF size = _placement.frameSize.isEmpty() ? QSizeF(frame) : QSizeF(_placement.frameSize);
    const QRectF target = video_rules::videoRect(_placement.mode, QSizeF(this->size()), size, _placement.pan);
    QRect rounded(qRound(target.x()), qRound(target.y()), qRound(target.width()), qRound(target.height()));
    // A scaled frame is drawn at an even width and height: libswscale's
    // SIMD output handles pairs of pixels and of rows, and takes a slower
    // path for an odd one (at 1080p into 1348x759, 2.5 ms a picture against
    // 1.6 ms at 1348x758). Fit gives up a column or row to the bars, fill
    // adds one to what is clipped; "actual" keeps the frame's own size.
    if (_placement.mode != VideoDisplayMode::Actual) {
        const int step = _placement.mode == VideoDisplayMode::Fill ? 1 : -1;
        if (rounded.width() % 2 == 1)
            rounded.setWidth(rounded.width() + step);
        if (rounded.height() % 2 == 1)
            rounded.setHeight(rounded.height() + step);
    }
    return rounded;
}

void RasterVideoSurface::sendDrawSize()
{
    const qreal ratio = devicePixelRatioF();
    const QRect target = targetRect(QSize());
    _feed.setDrawSize(target.isEmpty() ? QSize()
                                       : QSize(qRound(target.width() * ratio), qRound(target.height() * ratio)));
}

void RasterVideoSurface::onFrameReady()
{
    // Only the video's rectangle changes; the bars beside it stay black.
    const QRect area = targetRect(QSize()) | _shownRect;
    if (area.isEmpty())
        update();
    else
        update(area & rect());
}

void RasterVideoSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    std::shared_ptr<const engine::PixelBuffer> buffer = _feed.latest();
    const QRect target = buffer ? targetRect(QSize(buffer->width(), buffer->height())) : QRect();
    QRegion black = event->region();
    if (!buffer || buffer->width() <= 0 || buffer->height() <= 0 || target.isEmpty()) {
        for (const QRect &part : black)
            painter.fillRect(part, plm_colors::kBlack);
        _shown.reset();
        _shownRect = {};
        _feed.drawn(nullptr);
        return;
    }

    QImage image;
    if (buffer->format() == engine::PixelFormat::Bgra) {
        // The converted picture's own memory, read in place while `_shown` holds it.
        image = QImage(buffer->plane(0), buffer->width(), buffer->height(), buffer->stride(0), QImage::Format_RGB32);
    } else {
        const qreal ratio = devicePixelRatioF();
        const QSize size(qRound(target.width() * ratio), qRound(target.height() * ratio));
        if (buffer != _converted || _convertedImage.size() != size) {
            _convertedImage = toRgbImage(*buffer, size);
            _converted = buffer;
        }
        image = _convertedImage;
    }
    image.setDevicePixelRatio(devicePixelRatioF());
    black -= target;
    for (const QRect &part : black)
        painter.fillRect(part, plm_colors::kBlack);
    if (image.deviceIndependentSize().toSize() == target.size()) {
        painter.drawImage(target.topLeft(), image);
    } else {
        // A picture converted for another size (the view changed since), until
        // the next one comes at this size, a frame or two later: scaled by
        // the nearest pixel. A smooth scale of a whole picture costs the main
        // thread more than a frame interval on a slow core, and a window
        // animating to a new shape changes the size with every step.
        painter.drawImage(QRectF(target), image);
    }
    _shown = buffer;
    _shownRect = target;
    _feed.drawn(buffer);
}

} // namespace palimo::app
