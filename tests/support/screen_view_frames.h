#pragma once

#include "engine/texture_registry.h"

#include <QColor>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace palimo::test {

/// Samples of one colour.
struct YuvSample {
    std::uint8_t y, cb, cr;
};

/// BT.601 video-range samples of pure colours.
inline constexpr YuvSample kRed601{81, 90, 240};
inline constexpr YuvSample kGreen601{145, 54, 34};

/// A 4:2:0 picture whose top half has one colour and bottom half another,
/// held in its own memory.
class SolidPixelBuffer final : public engine::PixelBuffer {
public:
    SolidPixelBuffer(int width, int height, engine::PixelFormat format, YuvSample top, YuvSample bottom,
                     engine::ColorDescription color = {});

    int width() const override { return _width; }
    int height() const override { return _height; }
    engine::PixelFormat format() const override { return _format; }
    int planeCount() const override { return int(_planes.size()); }
    const std::uint8_t *plane(int index) const override { return _planes[index].data(); }
    int stride(int index) const override { return _strides[index]; }
    engine::ColorMatrix colorMatrix() const override { return _color.matrix; }
    engine::ColorRange colorRange() const override
    {
        return _color.fullRange ? engine::ColorRange::Full : engine::ColorRange::Video;
    }

private:
    int _width;
    int _height;
    engine::PixelFormat _format;
    engine::ColorDescription _color;
    std::vector<std::vector<std::uint8_t>> _planes;
    std::vector<int> _strides;
};

/// A texture source that hands out whatever frame was set last.
class LatestFrameSource final : public engine::TextureSource {
public:
    void set(std::shared_ptr<const engine::PixelBuffer> frame);
    std::shared_ptr<const engine::PixelBuffer> copyPixelBuffer() override;

private:
    std::mutex _lock; // guards _frame
    std::shared_ptr<const engine::PixelBuffer> _frame;
};

} // namespace palimo::test
