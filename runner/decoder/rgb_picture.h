#pragma once

#include "runner/video/av_frame_pixel_buffer.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace palimo::runner {

/// Where a packed RGB24 picture of one size lives in memory. libswscale's SIMD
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

/// Null for sizes that are not positive or whose buffer would not fit an int stride.
std::optional<RgbLayout> rgbLayout(int width, int height);

/// Converts `source` at its own size to full-range RGB24 in `target`, which
/// holds at least `layout.bytes`, with the matrix and range the stream signals
/// (BT.601 video range when it signals none). False when libswscale refuses.
bool convertToRgb(const AvFramePixelBuffer &source, std::uint8_t *target, const RgbLayout &layout);

/// The same conversion into memory of its own, handed to the image, which
/// frees it. Null when the memory or the conversion fails.
std::optional<QImage> renderRgb(const AvFramePixelBuffer &source);

} // namespace palimo::runner
