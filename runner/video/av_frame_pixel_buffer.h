#pragma once

#include "engine/texture_registry.h"
#include "runner/media/av_handles.h"

#include <memory>

namespace palimo::runner {

/// A decoded 4:2:0 picture as the renderer reads it: one reference to the
/// decoder's own AVFrame buffers, shared by reference and never copied, read
/// in the matrix and range the frame carries (the decoder gives video range).
/// Immutable once made; safe to read from any thread.
class AvFramePixelBuffer final : public engine::PixelBuffer {
public:
    /// Adds a reference to `frame`'s buffers. Null when the frame is not NV12
    /// or planar 4:2:0 (yuv420p, or yuvj420p: held as yuv420p marked full
    /// range) or the reference fails.
    static std::shared_ptr<const AvFramePixelBuffer> referencing(const AVFrame &frame);
    /// Takes over `frame`; null for the same reasons as `referencing`.
    static std::shared_ptr<const AvFramePixelBuffer> adopting(AvFramePtr frame);

    int width() const override { return _frame->width; }
    int height() const override { return _frame->height; }
    engine::PixelFormat format() const override { return _format; }
    int planeCount() const override { return _format == engine::PixelFormat::Nv12 ? 2 : 3; }
    const std::uint8_t *plane(int index) const override;
    int stride(int index) const override;
    engine::ColorMatrix colorMatrix() const override;
    engine::ColorRange colorRange() const override;
    /// The pts the frame was decoded with (the access unit's `ptsUs`).
    std::optional<std::int64_t> presentationTimeUs() const override;

    /// The frame itself, for conversions (screenshots).
    const AVFrame &frame() const { return *_frame; }

private:
    AvFramePixelBuffer(AvFramePtr frame, engine::PixelFormat format) : _frame(std::move(frame)), _format(format) {}

    AvFramePtr _frame;
    engine::PixelFormat _format;
};

} // namespace palimo::runner
