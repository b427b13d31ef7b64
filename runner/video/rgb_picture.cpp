#include "rgb_picture.h"

#include <climits>

namespace palimo::runner {

namespace {

int swsMatrix(engine::ColorMatrix matrix)
{
    switch (matrix) {
    case engine::ColorMatrix::Bt709:
        return SWS_CS_ITU709;
    case engine::ColorMatrix::Bt2020:
        return SWS_CS_BT2020;
    case engine::ColorMatrix::Bt601:
        break;
    }
    return SWS_CS_ITU601;
}

void freeAvMemory(void *memory)
{
    av_free(memory);
}

} // namespace

std::optional<RgbLayout> rgbLayout(int width, int height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return std::nullopt;
    const std::int64_t packed = std::int64_t(width) * bytesPerPixel;
    const std::int64_t stride = (packed + kRgbRowAlignment - 1) / kRgbRowAlignment * kRgbRowAlignment;
    if (stride > INT_MAX)
        return std::nullopt;
    const std::int64_t bytes = stride * height + std::int64_t(kRgbTailSlack);
    if (bytes > std::int64_t(INT_MAX))
        return std::nullopt;
    return RgbLayout{width, height, int(stride), std::size_t(bytes)};
}

const AVFrame *RgbConverter::scale(const AVFrame &frame, int width, int height)
{
    const Key key{frame.width, frame.height, frame.format, width, height, {}};
    if (!_scaler || key != _scalerKey) {
        _scaler.reset();
        _scaled = makeAvFrame();
        if (!_scaled)
            return nullptr;
        _scaled->format = AV_PIX_FMT_YUV420P;
        _scaled->width = width;
        _scaled->height = height;
        // FFmpeg's own allocator: rows padded and aligned for the SIMD code
        // that writes and reads them.
        if (av_frame_get_buffer(_scaled.get(), 0) < 0)
            return nullptr;
        // Both sides in the same range: the planes are only resampled here.
        _scaler.reset(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width, height,
                                     AV_PIX_FMT_YUV420P, _scaleFlags, nullptr, nullptr, nullptr));
        if (!_scaler)
            return nullptr;
        _scalerKey = key;
    }
    if (sws_scale(_scaler.get(), frame.data, frame.linesize, 0, frame.height, _scaled->data, _scaled->linesize) !=
        height)
        return nullptr;
    return _scaled.get();
}

bool RgbConverter::convert(const AvFramePixelBuffer &source, std::uint8_t *target, const RgbLayout &layout)
{
    const AVFrame *frame = &source.frame();
    // A picture drawn at another size is first resampled in its planes, then
    // converted at one size: the SIMD conversion of the resampled planes costs
    // less than libswscale's path that scales straight into RGB, which writes
    // each pixel in C (at 1080p into a 1348x758 view 1.5 ms against 2.2 ms a
    // picture, a 1080x2400 portrait into 683x1518 1.5 ms against 8.5 ms). At
    // an odd width the resampled planes' chroma no longer lines up with their
    // luma as libswscale's own scaler places it; the views draw scaled
    // pictures at even widths.
    if ((frame->width != layout.width || frame->height != layout.height) && layout.width % 2 == 0)
        frame = scale(*frame, layout.width, layout.height);
    if (!frame)
        return false;
    const Key key{frame->width, frame->height, frame->format, layout.width, layout.height, source.color()};
    if (!_context || key != _key) {
        _context.reset();
        // At one size on both sides libswscale applies no filter.
        const bool filtered = frame->width != layout.width || frame->height != layout.height;
        SwsContextPtr context(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                             layout.width, layout.height, _targetFormat,
                                             filtered ? _scaleFlags : SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!context)
            return false;
        const int *coefficients = sws_getCoefficients(swsMatrix(source.colorMatrix()));
        const int sourceFullRange = source.colorRange() == engine::ColorRange::Full ? 1 : 0;
        // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
        if (sws_setColorspaceDetails(context.get(), coefficients, sourceFullRange, coefficients, 1, 0, 1 << 16,
                                     1 << 16) < 0)
            return false;
        _context = std::move(context);
        _key = key;
    }
    std::uint8_t *planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {layout.stride, 0, 0, 0};
    return sws_scale(_context.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) == layout.height;
}

bool convertToRgb(const AvFramePixelBuffer &source, std::uint8_t *target, const RgbLayout &layout)
{
    if (source.width() != layout.width || source.height() != layout.height)
        return false;
    RgbConverter converter(AV_PIX_FMT_RGB24, SWS_BICUBIC);
    return converter.convert(source, target, layout);
}

std::optional<QImage> renderRgb(const AvFramePixelBuffer &source)
{
    const auto layout = rgbLayout(source.width(), source.height());
    if (!layout)
        return std::nullopt;
    auto *memory = static_cast<std::uint8_t *>(av_malloc(layout->bytes));
    if (!memory)
        return std::nullopt;
    if (!convertToRgb(source, memory, *layout)) {
        av_free(memory);
        return std::nullopt;
    }
    // From here the image owns the memory and frees it with its last copy.
    QImage image(memory, layout->width, layout->height, layout->stride, QImage::Format_RGB888, freeAvMemory, memory);
    if (image.isNull()) {
        av_free(memory);
        return std::nullopt;
    }
    return image;
}

} // namespace palimo::runner
