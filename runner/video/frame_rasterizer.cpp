#include "runner/video/frame_rasterizer.h"

#include <QtGlobal>

#include <cstdlib>

namespace palimo::runner {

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
        if (!self)
            return;
        auto queue = self->_queue.lock();
        // One redraw at a time: sizes set meanwhile are read when it runs.
        if (!queue || self->_redrawQueued.exchange(true))
            return;
        queue->async([weak] {
            if (auto self = weak.lock())
                self->redrawLatest();
        });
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
        qWarning("Video frame %dx%d could not be converted for drawing at %dx%d", frame->width(), frame->height(),
                 layout->width, layout->height);
        return nullptr;
    }
    return std::make_shared<RasterPicture>(frame, memory, *layout);
}

void FrameRasterizer::redrawLatest()
{
    _redrawQueued.store(false);
    const auto frame = _texture->latestFrame();
    if (!frame)
        return;
    if (_texture->replacePicture(*frame, rasterize(frame)))
        _registry.markFrameAvailable(_textureId);
}

} // namespace palimo::runner
