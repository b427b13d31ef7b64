#include "screenshot_writer.h"

#include "runner/media/av_handles.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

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

// Converts with the matrix and range the stream signals (BT.601 video range
// when it signals none) to full-range RGB.
std::optional<QImage> renderRgb(const AvFramePixelBuffer &buffer)
{
    const AVFrame &frame = buffer.frame();
    QImage image(frame.width, frame.height, QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    SwsContextPtr converter(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                           frame.width, frame.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr));
    if (!converter)
        return std::nullopt;
    const int *coefficients = sws_getCoefficients(swsMatrix(buffer.colorMatrix()));
    const int sourceFullRange = buffer.colorRange() == engine::ColorRange::Full ? 1 : 0;
    // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
    if (sws_setColorspaceDetails(converter.get(), coefficients, sourceFullRange, coefficients, 1, 0, 1 << 16, 1 << 16) <
        0)
        return std::nullopt;
    std::uint8_t *target[4] = {image.bits(), nullptr, nullptr, nullptr};
    int targetStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(converter.get(), frame.data, frame.linesize, 0, frame.height, target, targetStride) != frame.height)
        return std::nullopt;
    return image;
}

} // namespace

std::optional<ScreenshotFailure> writeScreenshotPng(const AvFramePixelBuffer &frame, const QString &path)
{
    const auto image = renderRgb(frame);
    if (!image)
        return ScreenshotFailure{QStringLiteral("Unable to create PNG")};
    QByteArray png;
    QBuffer encoded(&png);
    encoded.open(QIODevice::WriteOnly);
    if (!image->save(&encoded, "PNG"))
        return ScreenshotFailure{QStringLiteral("Unable to create PNG")};

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ScreenshotFailure{file.errorString()};
    if (file.write(png) != png.size()) {
        file.cancelWriting();
        return ScreenshotFailure{file.errorString()};
    }
    if (!file.commit())
        return ScreenshotFailure{file.errorString()};
    return std::nullopt;
}

} // namespace palimo::runner
