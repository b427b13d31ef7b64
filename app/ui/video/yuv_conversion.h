#pragma once

#include "engine/texture_registry.h"

#include <QImage>

#include <array>

namespace palimo::app {

/// rgb = matrix * (yuv - offset), all in 0..1 sample units, row-major matrix.
struct YuvToRgb {
    std::array<float, 9> matrix;
    std::array<float, 3> offset;
};

YuvToRgb yuvToRgb(engine::ColorDescription color);

/// The picture as an RGB image of `size` (its own size when empty), sampled
/// at the nearest pixel: the raster view's own conversion, for a frame that
/// its source hands out as decoded.
QImage toRgbImage(const engine::PixelBuffer &buffer, QSize size = {});

} // namespace palimo::app
