#include "video_view.h"

#include "app/ui/video/draw_trace.h"
#include "app/ui/video/gl_video_surface.h"
#include "app/ui/video/raster_video_surface.h"
#include "app/ui/video/video_frame_feed.h"
#include "app/ui/video/video_renderer_choice.h"

#include <QMouseEvent>

namespace palimo::app {

bool VideoView::openGlAvailable()
{
    return openGlRendererString().has_value();
}

VideoView::VideoView(engine::TextureRegistry &registry, QWidget *parent, Renderer renderer)
    : QWidget(parent), _feed(std::make_unique<VideoFrameFeed>(registry))
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    _trace = DrawTrace::fromEnvironment();
    bool openGl = false;
    if (renderer == Renderer::Automatic)
        openGl = machineVideoRenderer() == VideoRendererKind::OpenGl;
    else
        openGl = renderer == Renderer::OpenGl && openGlAvailable();
    if (openGl) {
        auto surface = std::make_unique<GlVideoSurface>(*_feed, this);
        // Only a traced draw waits for the GPU, so that its end is when the frame was drawn.
        surface->setFinishEachDraw(_trace != nullptr);
        _surface = std::move(surface);
    } else {
        _surface = std::make_unique<RasterVideoSurface>(*_feed, this);
    }
    _surface->widget()->setGeometry(rect());
    if (_trace) {
        _feed->setFrameDrawnObserver([trace = _trace.get()](const engine::PixelBuffer &frame, auto drawn) {
            if (const auto pts = frame.presentationTimeUs())
                trace->record(*pts, drawn);
        });
    }
}

VideoView::~VideoView()
{
    // The surface reads the feed while it goes.
    _surface.reset();
}

bool VideoView::usesOpenGl() const
{
    return _surface->usesOpenGl();
}

void VideoView::setFrame(std::optional<std::int64_t> textureId, QSize frameSize)
{
    if (frameSize != _placement.frameSize)
        _placement.pan = {};
    _placement.frameSize = frameSize;
    _feed->setTextureId(textureId);
    place();
}

void VideoView::setDisplayMode(VideoDisplayMode mode)
{
    if (mode == _placement.mode)
        return;
    _placement.mode = mode;
    _placement.pan = {};
    place();
}

QRectF VideoView::videoRect() const
{
    return video_rules::videoRect(_placement.mode, QSizeF(size()), QSizeF(_placement.frameSize), _placement.pan);
}

void VideoView::place()
{
    _surface->setPlacement(_placement);
}

void VideoView::resizeEvent(QResizeEvent *)
{
    _surface->widget()->setGeometry(rect());
}

void VideoView::mousePressEvent(QMouseEvent *event)
{
    if (_placement.mode == VideoDisplayMode::Actual && event->button() == Qt::LeftButton) {
        _dragFrom = event->position();
        event->accept();
        return;
    }
    event->ignore();
}

void VideoView::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragFrom) {
        _placement.pan += event->position() - *_dragFrom;
        _dragFrom = event->position();
        place();
    }
    // Movement also reaches the screen, which shows its controls.
    event->ignore();
}

void VideoView::mouseReleaseEvent(QMouseEvent *event)
{
    _dragFrom.reset();
    event->ignore();
}

} // namespace palimo::app
