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

/// The picture as an RGB image: the raster path's conversion, made once per frame.
QImage toRgbImage(const engine::PixelBuffer &buffer);

} // namespace palimo::app
