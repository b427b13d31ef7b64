#include "screen_view_frames.h"

#include <algorithm>
#include <cstdlib>

namespace palimo::test {

SolidPixelBuffer::SolidPixelBuffer(int width, int height, engine::PixelFormat format, YuvSample top, YuvSample bottom,
                                   engine::ColorDescription color)
    : _width(width), _height(height), _format(format), _color(color)
{
    // Strides wider than the rows, as decoders leave them.
    const int lumaStride = width + 32;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    auto half = [&](int row, int rows) { return row < rows / 2 ? top : bottom; };
    std::vector<std::uint8_t> luma(std::size_t(lumaStride) * height);
    for (int row = 0; row < height; ++row)
        std::fill_n(luma.begin() + std::ptrdiff_t(row) * lumaStride, lumaStride, half(row, height).y);
    _planes.push_back(std::move(luma));
    _strides.push_back(lumaStride);
    if (format == engine::PixelFormat::Nv12) {
        const int stride = chromaWidth * 2 + 32;
        std::vector<std::uint8_t> plane(std::size_t(stride) * chromaHeight);
        for (int row = 0; row < chromaHeight; ++row) {
            for (int column = 0; column + 1 < stride; column += 2) {
                plane[std::size_t(row) * stride + column] = half(row, chromaHeight).cb;
                plane[std::size_t(row) * stride + column + 1] = half(row, chromaHeight).cr;
            }
        }
        _planes.push_back(std::move(plane));
        _strides.push_back(stride);
    } else {
        const int stride = chromaWidth + 16;
        std::vector<std::uint8_t> cb(std::size_t(stride) * chromaHeight);
        std::vector<std::uint8_t> cr(cb.size());
        for (int row = 0; row < chromaHeight; ++row) {
            std::fill_n(cb.begin() + std::ptrdiff_t(row) * stride, stride, half(row, chromaHeight).cb);
            std::fill_n(cr.begin() + std::ptrdiff_t(row) * stride, stride, half(row, chromaHeight).cr);
        }
        _planes.push_back(std::move(cb));
        _planes.push_back(std::move(cr));
        _strides.push_back(stride);
        _strides.push_back(stride);
    }
}

void LatestFrameSource::set(std::shared_ptr<const engine::PixelBuffer> frame)
{
    std::lock_guard lock(_lock);
    _frame = std::move(frame);
}

std::shared_ptr<const engine::PixelBuffer> LatestFrameSource::copyPixelBuffer()
{
    std::lock_guard lock(_lock);
    return _frame;
}

} // namespace palimo::test
