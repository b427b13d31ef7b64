#pragma once

#include "runner/media/av_handles.h"
#include "runner/video/av_frame_pixel_buffer.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace palimo::runner {

/// Where a packed RGB picture of one size lives in memory. libswscale's SIMD
/// writers emit whole blocks of pixels, so a row whose width is not a multiple
/// of their block is written past its end (by up to one block). Rows are
/// therefore padded and aligned the way FFmpeg's own frame allocator pads
/// them, and the buffer keeps slack after the last row.
struct RgbLayout {
    int width = 0;
    int height = 0;
    int stride = 0;        // bytes from one row to the next, a multiple of kRgbRowAlignment
    std::size_t bytes = 0; // what the buffer must hold, slack included
};

inline constexpr int kRgbRowAlignment = 64;
inline constexpr std::size_t kRgbTailSlack = 256;

/// Null for sizes that are not positive or whose buffer would not fit an int
/// stride. `bytesPerPixel` is 3 for RGB24 and 4 for BGRA.
std::optional<RgbLayout> rgbLayout(int width, int height, int bytesPerPixel = 3);

/// Converts 4:2:0 pictures to packed RGB at the size of the target layout,
/// scaling on the way, with the matrix and range each picture signals (BT.601
/// video range when it signals none); the target is full range. A picture
/// shrunk to a third of its pixels or less is first scaled in its own planes
/// and then converted at the target size with libswscale's SIMD converter.
/// Keeps its libswscale contexts and its scaled planes while sizes, formats
/// and colours stay the same. Used by one thread at a time.
class RgbConverter {
public:
    /// `targetFormat`: AV_PIX_FMT_RGB24 or AV_PIX_FMT_BGRA (alpha 255).
    /// `scaleFlags`: the SWS_* filter used when the sizes differ.
    RgbConverter(AVPixelFormat targetFormat, int scaleFlags) : _targetFormat(targetFormat), _scaleFlags(scaleFlags) {}

    /// `target` holds at least `layout.bytes`. False when libswscale refuses.
    bool convert(const AvFramePixelBuffer &source, std::uint8_t *target, const RgbLayout &layout);

private:
    struct Key {
        int sourceWidth = 0;
        int sourceHeight = 0;
        int sourceFormat = -1;
        int targetWidth = 0;
        int targetHeight = 0;
        engine::ColorDescription color;
        bool operator==(const Key &other) const = default;
    };

    // The source's planes at the target size, in `_scaled`; null on failure.
    const AVFrame *scale(const AVFrame &frame, int width, int height);

    const AVPixelFormat _targetFormat;
    const int _scaleFlags;
    SwsContextPtr _context; // planes of `_key`'s size to RGB
    Key _key;
    SwsContextPtr _scaler; // the source's planes to `_scaled`
    Key _scalerKey;        // its sizes and source format; no colours
    AvFramePtr _scaled;
};

/// Converts `source` at its own size to full-range RGB24 in `target`, which
/// holds at least `layout.bytes`, with the matrix and range the stream signals
/// (BT.601 video range when it signals none). False when libswscale refuses.
bool convertToRgb(const AvFramePixelBuffer &source, std::uint8_t *target, const RgbLayout &layout);

/// The same conversion into memory of its own, handed to the image, which
/// frees it. Null when the memory or the conversion fails.
std::optional<QImage> renderRgb(const AvFramePixelBuffer &source);

} // namespace palimo::runner
