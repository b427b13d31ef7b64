#pragma once

#include "engine/texture_registry.h"
#include "runner/video/av_frame_pixel_buffer.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace palimo::runner {

/// The external texture the receiver window draws: it holds the latest
/// presented video frame, by reference.
///
/// Written by the video decoder (presentation on its output thread or decode
/// queue, clearing on reset), read by the renderer and the screenshot on the
/// main thread. Every access swaps or copies one reference under `_lock`.
class H264FrameTexture final : public engine::TextureSource {
public:
    H264FrameTexture() = default;

    /// The latest frame with one more reference, or null before the first
    /// frame and after a decoder reset.
    std::shared_ptr<const engine::PixelBuffer> copyPixelBuffer() override;
    /// The same as `copyPixelBuffer`, typed for conversions.
    std::shared_ptr<const AvFramePixelBuffer> latestFrame() const;

    /// Makes `frame` the latest one; the previous one loses its reference.
    void present(std::shared_ptr<const AvFramePixelBuffer> frame);
    void clear() { present(nullptr); }
    /// How many frames `present` has made the latest one (for statistics).
    std::uint64_t presentedCount() const;

private:
    mutable std::mutex _lock; // guards _latestPixelBuffer and _presentedCount
    std::shared_ptr<const AvFramePixelBuffer> _latestPixelBuffer;
    std::uint64_t _presentedCount = 0;
};

} // namespace palimo::runner
