#include "screen_view_frames.h"

#include <cstdlib>

namespace palimo::test {

SolidPixelBuffer::SolidPixelBuffer(int width, int height, engine::PixelFormat format, std::uint8_t y, std::uint8_t cb,
                                   std::uint8_t cr, engine::ColorDescription color)
    : _width(width), _height(height), _format(format), _color(color)
{
    // Strides wider than the rows, as decoders leave them.
    const int lumaStride = width + 32;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    _planes.emplace_back(std::size_t(lumaStride) * height, y);
    _strides.push_back(lumaStride);
    if (format == engine::PixelFormat::Nv12) {
        const int stride = chromaWidth * 2 + 32;
        std::vector<std::uint8_t> plane(std::size_t(stride) * chromaHeight);
        for (std::size_t i = 0; i + 1 < plane.size(); i += 2) {
            plane[i] = cb;
            plane[i + 1] = cr;
        }
        _planes.push_back(std::move(plane));
        _strides.push_back(stride);
    } else {
        const int stride = chromaWidth + 16;
        _planes.emplace_back(std::size_t(stride) * chromaHeight, cb);
        _planes.emplace_back(std::size_t(stride) * chromaHeight, cr);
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

bool closeTo(QColor actual, QColor expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace palimo::test
