#include "runner/video/av_frame_pixel_buffer.h"

#include <optional>

namespace palimo::runner {

namespace {

std::optional<engine::PixelFormat> pixelFormatOf(int avFormat)
{
    switch (avFormat) {
    case AV_PIX_FMT_NV12:
        return engine::PixelFormat::Nv12;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return engine::PixelFormat::I420;
    default:
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<const AvFramePixelBuffer> AvFramePixelBuffer::referencing(const AVFrame &frame)
{
    if (!pixelFormatOf(frame.format))
        return nullptr;
    AvFramePtr copy = makeAvFrame();
    if (!copy || av_frame_ref(copy.get(), &frame) < 0)
        return nullptr;
    return adopting(std::move(copy));
}

std::shared_ptr<const AvFramePixelBuffer> AvFramePixelBuffer::adopting(AvFramePtr frame)
{
    if (!frame)
        return nullptr;
    const auto format = pixelFormatOf(frame->format);
    if (!format || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    // libavcodec names full-range 4:2:0 by the deprecated "J" format; the
    // planes are those of yuv420p, and the range is said where every reader
    // looks for it.
    if (frame->format == AV_PIX_FMT_YUVJ420P) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->color_range = AVCOL_RANGE_JPEG;
    }
    return std::shared_ptr<const AvFramePixelBuffer>(new AvFramePixelBuffer(std::move(frame), *format));
}

const std::uint8_t *AvFramePixelBuffer::plane(int index) const
{
    return index >= 0 && index < planeCount() ? _frame->data[index] : nullptr;
}

int AvFramePixelBuffer::stride(int index) const
{
    return index >= 0 && index < planeCount() ? _frame->linesize[index] : 0;
}

engine::ColorMatrix AvFramePixelBuffer::colorMatrix() const
{
    switch (_frame->colorspace) {
    case AVCOL_SPC_BT709:
        return engine::ColorMatrix::Bt709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return engine::ColorMatrix::Bt2020;
    default:
        return engine::ColorMatrix::Bt601;
    }
}

engine::ColorRange AvFramePixelBuffer::colorRange() const
{
    return _frame->color_range == AVCOL_RANGE_JPEG ? engine::ColorRange::Full : engine::ColorRange::Video;
}

std::optional<std::int64_t> AvFramePixelBuffer::presentationTimeUs() const
{
    if (_frame->pts == AV_NOPTS_VALUE)
        return std::nullopt;
    return _frame->pts;
}

} // namespace palimo::runner
