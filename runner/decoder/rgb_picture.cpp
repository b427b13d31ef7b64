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

std::optional<RgbLayout> rgbLayout(int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::int64_t packed = std::int64_t(width) * 3;
    const std::int64_t stride = (packed + kRgbRowAlignment - 1) / kRgbRowAlignment * kRgbRowAlignment;
    if (stride > INT_MAX)
        return std::nullopt;
    const std::int64_t bytes = stride * height + std::int64_t(kRgbTailSlack);
    if (bytes > std::int64_t(INT_MAX))
        return std::nullopt;
    return RgbLayout{width, height, int(stride), std::size_t(bytes)};
}

bool convertToRgb(const AvFramePixelBuffer &source, std::uint8_t *target, const RgbLayout &layout)
{
    const AVFrame &frame = source.frame();
    if (frame.width != layout.width || frame.height != layout.height)
        return false;
    SwsContextPtr converter(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                           frame.width, frame.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr));
    if (!converter)
        return false;
    const int *coefficients = sws_getCoefficients(swsMatrix(source.colorMatrix()));
    const int sourceFullRange = source.colorRange() == engine::ColorRange::Full ? 1 : 0;
    // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
    if (sws_setColorspaceDetails(converter.get(), coefficients, sourceFullRange, coefficients, 1, 0, 1 << 16, 1 << 16) <
        0)
        return false;
    std::uint8_t *planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {layout.stride, 0, 0, 0};
    return sws_scale(converter.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) == frame.height;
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
