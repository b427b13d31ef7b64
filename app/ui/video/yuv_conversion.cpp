#include "yuv_conversion.h"

#include <algorithm>
#include <vector>

namespace palimo::app {

YuvToRgb yuvToRgb(engine::ColorDescription color)
{
    double kr = 0.299;
    double kb = 0.114;
    if (color.matrix == engine::ColorMatrix::Bt709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (color.matrix == engine::ColorMatrix::Bt2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    const double lumaScale = color.fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = color.fullRange ? 1.0 : 255.0 / 224.0;
    const float lumaOffset = color.fullRange ? 0.0f : float(16.0 / 255.0);
    const float chromaOffset = float(128.0 / 255.0);

    YuvToRgb result;
    result.matrix = {
        float(lumaScale),
        0.0f,
        float(2.0 * (1.0 - kr) * chromaScale),
        float(lumaScale),
        float(-2.0 * kb * (1.0 - kb) / kg * chromaScale),
        float(-2.0 * kr * (1.0 - kr) / kg * chromaScale),
        float(lumaScale),
        float(2.0 * (1.0 - kb) * chromaScale),
        0.0f,
    };
    result.offset = {lumaOffset, chromaOffset, chromaOffset};
    return result;
}

QImage toRgbImage(const engine::PixelBuffer &buffer, QSize size)
{
    const int width = buffer.width();
    const int height = buffer.height();
    if (size.isEmpty())
        size = QSize(width, height);
    if (buffer.format() == engine::PixelFormat::Bgra) {
        // Wraps the buffer's own memory; the copy detaches it from the frame.
        return QImage(buffer.plane(0), width, height, buffer.stride(0), QImage::Format_ARGB32)
            .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    QImage image(size, QImage::Format_RGB32);
    const YuvToRgb conversion = yuvToRgb(buffer.color());
    const auto &m = conversion.matrix;
    // Fixed point (1/65536) keeps the per-pixel work to integer steps.
    int k[9];
    for (int i = 0; i < 9; ++i)
        k[i] = int(m[i] * 65536.0f);
    const int yOffset = int(conversion.offset[0] * 255.0f + 0.5f);
    const bool nv12 = buffer.format() == engine::PixelFormat::Nv12;
    // The source column of each target column, at its centre.
    std::vector<int> columns(std::size_t(size.width()));
    for (int column = 0; column < size.width(); ++column)
        columns[std::size_t(column)] =
            std::min(width - 1, int((std::int64_t(column) * 2 + 1) * width / (std::int64_t(size.width()) * 2)));
    for (int targetRow = 0; targetRow < size.height(); ++targetRow) {
        const int row =
            std::min(height - 1, int((std::int64_t(targetRow) * 2 + 1) * height / (std::int64_t(size.height()) * 2)));
        const std::uint8_t *luma = buffer.plane(0) + std::ptrdiff_t(row) * buffer.stride(0);
        const std::uint8_t *cb = buffer.plane(1) + std::ptrdiff_t(row / 2) * buffer.stride(1);
        const std::uint8_t *cr = nv12 ? cb + 1 : buffer.plane(2) + std::ptrdiff_t(row / 2) * buffer.stride(2);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(targetRow));
        for (int target = 0; target < size.width(); ++target) {
            const int column = columns[std::size_t(target)];
            const int chroma = nv12 ? (column / 2) * 2 : column / 2;
            const int y = luma[column] - yOffset;
            const int u = cb[chroma] - 128;
            const int v = cr[chroma] - 128;
            const int r = (k[0] * y + k[1] * u + k[2] * v) >> 16;
            const int g = (k[3] * y + k[4] * u + k[5] * v) >> 16;
            const int b = (k[6] * y + k[7] * u + k[8] * v) >> 16;
            out[target] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

} // namespace palimo::app
