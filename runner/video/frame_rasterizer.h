#pragma once

#include "engine/dispatch_queue.h"
#include "engine/texture_registry.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/h264_frame_texture.h"
#include "runner/video/rgb_picture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/buffer.h>
}

namespace palimo::runner {

/// A frame as a raster view draws it: BGRA at the view's draw size, in rows
/// padded and aligned as FFmpeg pads its frames, in memory taken from a pool.
/// Keeps the decoded frame it was made from; immutable once made.
class RasterPicture final : public engine::PixelBuffer {
public:
    RasterPicture(std::shared_ptr<const AvFramePixelBuffer> source, AVBufferRef *memory, const RgbLayout &layout)
        : _source(std::move(source)), _memory(memory), _layout(layout)
    {}
    ~RasterPicture() override { av_buffer_unref(&_memory); }
    RasterPicture(const RasterPicture &) = delete;
    RasterPicture &operator=(const RasterPicture &) = delete;

    int width() const override { return _layout.width; }
    int height() const override { return _layout.height; }
    engine::PixelFormat format() const override { return engine::PixelFormat::Bgra; }
    int planeCount() const override { return 1; }
    const std::uint8_t *plane(int index) const override { return index == 0 ? _memory->data : nullptr; }
    int stride(int index) const override { return index == 0 ? _layout.stride : 0; }
    std::optional<std::int64_t> presentationTimeUs() const override { return _source->presentationTimeUs(); }
    const engine::PixelBuffer &sourcePicture() const override { return *_source; }

private:
    std::shared_ptr<const AvFramePixelBuffer> _source;
    AVBufferRef *_memory;
    RgbLayout _layout;
};

/// Converts and scales presented frames, once each, to the size the texture's
/// raster view draws at (`H264FrameTexture::drawSize`), with libswscale, in
/// the stream's matrix and range, so the main thread only puts the finished
/// picture on screen. A new frame is converted on the decoder's conversion
/// queue while it waits for its time, so the decoder's thread goes on to the
/// next unit. When the view's size changes and no new frame comes within
/// `kRedrawSettle`, the latest frame is converted again on the presentation
/// queue and the view told; while frames come, the next one brings the size.
///
/// Ownership: held by the decoder through a std::shared_ptr; queued work and
/// the texture's listener hold it weakly, and it holds the queue weakly (the
/// decoder's handle retires the queue).
class FrameRasterizer : public std::enable_shared_from_this<FrameRasterizer> {
public:
    /// How long a new draw size waits for a new frame before the one on
    /// screen is converted again: two frame intervals at 60 fps.
    static constexpr std::chrono::milliseconds kRedrawSettle{34};

    FrameRasterizer(std::shared_ptr<H264FrameTexture> texture, engine::TextureRegistry &registry,
                    std::int64_t textureId, std::weak_ptr<engine::DispatchQueue> queue);
    ~FrameRasterizer();
    FrameRasterizer(const FrameRasterizer &) = delete;
    FrameRasterizer &operator=(const FrameRasterizer &) = delete;

    /// Main thread, once after making: listens to the texture's draw size.
    void attach();
    /// Any thread: a raster view wants pictures converted (a draw size is set).
    bool converts() const { return !_texture->drawSize().isEmpty(); }

    /// Any thread (one at a time). The picture of `frame` at the current draw size: `current`
    /// when it already is one of that size; null when no size is set or the
    /// memory or the conversion fails (the view then draws the frame itself).
    std::shared_ptr<const engine::PixelBuffer> rasterize(const std::shared_ptr<const AvFramePixelBuffer> &frame,
                                                         std::shared_ptr<const engine::PixelBuffer> current = nullptr);

private:
    struct PoolDeleter {
        void operator()(AVBufferPool *pool) const { av_buffer_pool_uninit(&pool); }
    };

    void scheduleRedraw(std::uint64_t presented);
    void redrawLatest(std::uint64_t presentedBefore);

    const std::shared_ptr<H264FrameTexture> _texture;
    engine::TextureRegistry &_registry;
    const std::int64_t _textureId;
    const std::weak_ptr<engine::DispatchQueue> _queue;
    std::atomic<bool> _redrawQueued{false};

    // Under `_conversionLock`: the output thread and the presentation queue
    // both convert.
    std::mutex _conversionLock;
    RgbConverter _converter;
    std::unique_ptr<AVBufferPool, PoolDeleter> _pool; // buffers of _poolBytes; freed once the last one returns
    std::size_t _poolBytes = 0;
};

} // namespace palimo::runner
