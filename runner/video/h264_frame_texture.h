#pragma once

#include "engine/texture_registry.h"
#include "runner/video/av_frame_pixel_buffer.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace palimo::runner {

/// The external texture the receiver window draws: it holds the latest
/// presented video frame, by reference, and with it the picture a raster view
/// draws of that frame (converted and scaled to the view's draw size off the
/// main thread, `FrameRasterizer`) once there is one.
///
/// Written by the video decoder: `present` on its presentation queue, where
/// the raster view's redraw after a size change also runs (`replacePicture`
/// and its `latestFrame`); `clear` on the main thread, when the decoder is
/// reset or disposed. Read on the main thread by the renderer
/// (`copyPixelBuffer`) and the screenshot (`latestFrame`). Every access swaps
/// or copies references under `_lock`. The draw size and its listener belong
/// to the main thread.
class H264FrameTexture final : public engine::TextureSource {
public:
    H264FrameTexture() = default;

    /// The picture drawn of the latest frame when there is one, else the
    /// latest frame itself, with one more reference; null before the first
    /// frame and after a decoder reset.
    std::shared_ptr<const engine::PixelBuffer> copyPixelBuffer() override;
    /// The latest decoded frame, typed for conversions (screenshots).
    std::shared_ptr<const AvFramePixelBuffer> latestFrame() const;

    /// Makes `frame` the latest one, drawn as `picture` (none: as itself);
    /// the previous one loses its reference.
    void present(std::shared_ptr<const AvFramePixelBuffer> frame,
                 std::shared_ptr<const engine::PixelBuffer> picture = nullptr);
    /// Replaces the drawn picture while `frame` is still the latest frame;
    /// false (and nothing changed) once another frame or none took its place.
    bool replacePicture(const AvFramePixelBuffer &frame, std::shared_ptr<const engine::PixelBuffer> picture);
    void clear() { present(nullptr); }
    /// How many frames `present` has made the latest one (for statistics).
    std::uint64_t presentedCount() const;
    /// Called with every frame `present` makes the latest one, on the
    /// presenting thread, in the order they are presented (under the lock:
    /// it must not call back into the texture). Set before the first frame.
    void setPresentObserver(std::function<void(const AvFramePixelBuffer &)> observer)
    {
        _presentObserver = std::move(observer);
    }

    /// Main thread: the size a raster view draws at; a change calls the
    /// listener, which converts the latest frame again.
    void setDrawSize(QSize size) override;
    /// Any thread: the last size set (empty: no pictures wanted).
    QSize drawSize() const;
    /// Main thread.
    void setDrawSizeListener(std::function<void()> listener) { _drawSizeListener = std::move(listener); }

private:
    mutable std::mutex _lock; // guards _latestPixelBuffer, _latestPicture, _presentedCount and _drawSize
    std::shared_ptr<const AvFramePixelBuffer> _latestPixelBuffer;
    std::shared_ptr<const engine::PixelBuffer> _latestPicture;
    std::uint64_t _presentedCount = 0;
    QSize _drawSize;
    std::function<void()> _drawSizeListener;
    std::function<void(const AvFramePixelBuffer &)> _presentObserver;
};

} // namespace palimo::runner
