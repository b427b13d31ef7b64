#include "screenshot_writer.h"

#include "runner/video/rgb_picture.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

namespace palimo::runner {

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
