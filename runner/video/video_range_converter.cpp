#include "runner/video/video_range_converter.h"

#include <array>
#include <cstdint>

namespace palimo::runner {

namespace {

constexpr int kRowAlignment = 64;
// libswscale's SIMD readers may read a little past a plane's last row.
constexpr std::size_t kTailSlack = 256;

// Full range to video range: luma 0...255 to 16...235, chroma 0...255
// around 128 to 16...240, rounded to the nearest step.
constexpr std::array<std::uint8_t, 256> rangeTable(int steps)
{
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        const int centred = steps == 219 ? value : value - 128;
        const int scaled = (centred * steps * 2 + (centred < 0 ? -255 : 255)) / (2 * 255);
        table[std::size_t(value)] = std::uint8_t(steps == 219 ? scaled + 16 : scaled + 128);
    }
    return table;
}

constexpr auto kLuma = rangeTable(219);
constexpr auto kChroma = rangeTable(224);

int alignedRow(int bytes)
{
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

void mapPlane(const std::uint8_t *from, int fromStride, std::uint8_t *to, int toStride, int width, int height,
              const std::array<std::uint8_t, 256> &table)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *in = from + std::ptrdiff_t(y) * fromStride;
        std::uint8_t *out = to + std::ptrdiff_t(y) * toStride;
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
    }
}

} // namespace

bool VideoRangeConverter::accepts(const AVFrame &frame)
{
    return frame.format == AV_PIX_FMT_YUVJ420P ||
           (frame.format == AV_PIX_FMT_YUV420P && frame.color_range == AVCOL_RANGE_JPEG);
}

int VideoRangeConverter::convert(const AVFrame &source, AVFrame &target)
{
    if (!accepts(source) || source.width <= 0 || source.height <= 0)
        return AVERROR(EINVAL);
    const int chromaWidth = (source.width + 1) / 2;
    const int chromaHeight = (source.height + 1) / 2;
    const int lumaStride = alignedRow(source.width);
    const int chromaStride = alignedRow(chromaWidth);
    const std::size_t lumaBytes = std::size_t(lumaStride) * std::size_t(source.height);
    const std::size_t chromaBytes = std::size_t(chromaStride) * std::size_t(chromaHeight);
    const std::size_t bytes = lumaBytes + 2 * chromaBytes + kTailSlack;
    if (!_pool || _poolBytes != bytes) {
        // Buffers of the old size still in use return to the old pool, which
        // frees itself with the last of them.
        _pool.reset(av_buffer_pool_init(bytes, nullptr));
        _poolBytes = _pool ? bytes : 0;
        if (!_pool)
            return AVERROR(ENOMEM);
    }
    AVBufferRef *memory = av_buffer_pool_get(_pool.get());
    if (!memory)
        return AVERROR(ENOMEM);
    if (const int status = av_frame_copy_props(&target, &source); status < 0) {
        av_buffer_unref(&memory);
        return status;
    }
    target.buf[0] = memory;
    target.format = AV_PIX_FMT_YUV420P;
    target.width = source.width;
    target.height = source.height;
    target.color_range = AVCOL_RANGE_MPEG;
    target.data[0] = memory->data;
    target.data[1] = memory->data + lumaBytes;
    target.data[2] = memory->data + lumaBytes + chromaBytes;
    target.linesize[0] = lumaStride;
    target.linesize[1] = chromaStride;
    target.linesize[2] = chromaStride;
    mapPlane(source.data[0], source.linesize[0], target.data[0], lumaStride, source.width, source.height, kLuma);
    for (int plane = 1; plane <= 2; ++plane)
        mapPlane(source.data[plane], source.linesize[plane], target.data[plane], chromaStride, chromaWidth,
                 chromaHeight, kChroma);
    return 0;
}

} // namespace palimo::runner
