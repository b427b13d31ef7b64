#include "runner/video/frame_rasterizer.h"

#include <QLoggingCategory>

#include <cstdlib>

namespace palimo::runner {

Q_LOGGING_CATEGORY(lcRasterizer, "palimo.video.rasterizer")

FrameRasterizer::FrameRasterizer(std::shared_ptr<H264FrameTexture> texture, engine::TextureRegistry &registry,
                                 std::int64_t textureId, std::weak_ptr<engine::DispatchQueue> queue)
    : _texture(std::move(texture)), _registry(registry), _textureId(textureId), _queue(std::move(queue)),
      // Bilinear: libswscale's bilinear widens its filter when it shrinks, so a
      // phone's picture made smaller keeps its text readable, at a fraction of
      // the cost of bicubic.
      _converter(AV_PIX_FMT_BGRA, SWS_BILINEAR)
{}

FrameRasterizer::~FrameRasterizer() = default;

void FrameRasterizer::attach()
{
    std::weak_ptr<FrameRasterizer> weak = weak_from_this();
    _texture->setDrawSizeListener([weak] {
        auto self = weak.lock();
        // One redraw waiting at a time: sizes set meanwhile are read when it runs.
        if (self && !self->_redrawQueued.exchange(true))
            self->scheduleRedraw(self->_texture->presentedCount());
    });
}

void FrameRasterizer::scheduleRedraw(std::uint64_t presented)
{
    auto queue = _queue.lock();
    if (!queue) {
        _redrawQueued.store(false);
        return;
    }
    std::weak_ptr<FrameRasterizer> weak = weak_from_this();
    queue->asyncAfter(engine::DispatchQueue::Clock::now() + kRedrawSettle, [weak, presented] {
        if (auto self = weak.lock())
            self->redrawLatest(presented);
    });
}

std::shared_ptr<const engine::PixelBuffer>
FrameRasterizer::rasterize(const std::shared_ptr<const AvFramePixelBuffer> &frame,
                           std::shared_ptr<const engine::PixelBuffer> current)
{
    const QSize size = _texture->drawSize();
    if (!frame || size.isEmpty())
        return nullptr;
    // Every display mode keeps the frame's aspect ratio, so a size of another
    // shape was set for the frames before a rotation: until the view sends
    // the new one, it draws the decoded frame itself rather than a stretched one.
    const std::int64_t skew =
        std::int64_t(size.width()) * frame->height() - std::int64_t(size.height()) * frame->width();
    if (std::abs(skew) > std::int64_t(frame->width()) + frame->height())
        return nullptr;
    if (current && current->width() == size.width() && current->height() == size.height())
        return current;
    std::lock_guard guard(_conversionLock);
    const auto layout = rgbLayout(size.width(), size.height(), 4);
    if (!layout)
        return nullptr;
    if (!_pool || _poolBytes != layout->bytes) {
        // Buffers of the old size still on screen return to the old pool,
        // which frees itself with the last of them.
        _pool.reset(av_buffer_pool_init(layout->bytes, nullptr));
        _poolBytes = _pool ? layout->bytes : 0;
        if (!_pool)
            return nullptr;
    }
    AVBufferRef *memory = av_buffer_pool_get(_pool.get());
    if (!memory)
        return nullptr;
    if (!_converter.convert(*frame, memory->data, *layout)) {
        av_buffer_unref(&memory);
        qCWarning(lcRasterizer, "Video frame %dx%d could not be converted for drawing at %dx%d", frame->width(),
                  frame->height(), layout->width, layout->height);
        return nullptr;
    }
    return std::make_shared<RasterPicture>(frame, memory, *layout);
}

void FrameRasterizer::redrawLatest(std::uint64_t presentedBefore)
{
    // Pictures still coming are converted at the new size as they come
    // (a window that animates to a new shape sets a size every few
    // milliseconds); only a still picture is converted again here.
    if (const std::uint64_t presented = _texture->presentedCount(); presented != presentedBefore) {
        scheduleRedraw(presented);
        return;
    }
    _redrawQueued.store(false);
    const auto frame = _texture->latestFrame();
    if (!frame)
        return;
    // The picture on screen may already be of this size (the last frame
    // came at it, or the size went back).
    const auto shown = _texture->copyPixelBuffer();
    const auto picture = rasterize(frame, shown.get() != frame.get() ? shown : nullptr);
    if (picture && picture == shown)
        return;
    if (_texture->replacePicture(*frame, picture))
        _registry.markFrameAvailable(_textureId);
}

} // namespace palimo::runner
