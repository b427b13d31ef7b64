#pragma once

// Clips, tools and readings of the window's pictures for the runs of the
// whole program in which the phone or the disk fails.

#include "tests/e2e/desk_program.h"

#include <QColor>
#include <QImage>
#include <QProcess>

#include <optional>
#include <utility>

namespace palimo::test {

inline const QColor kNextColour(0x30, 0x60, 0xE0);
inline const QColor kAmber(0xFB, 0xBF, 0x24);
inline const QColor kRose(0xFB, 0x71, 0x85);
// The clip under the reconnect overlay's black at 58 %.
inline const QColor kShadedClip(0x20 * 42 / 100, 0xC0 * 42 / 100, 0x40 * 42 / 100);

/// 30 frames of a lavfi `source` encoded as a phone's encoder sends them:
/// High profile, no B-frames, one IDR at the start.
inline QString encodedClip(MediaFixtures &media, const QString &name, const QString &source,
                           const QStringList &quality = {})
{
    const QString out = media.path(name + QStringLiteral(".h264"));
    runFfmpeg(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "30", "-c:v", "libx264", "-profile:v", "high",
                          "-pix_fmt", "yuv420p", "-tune", "zerolatency"} +
              quality + QStringList{"-bf", "0", "-g", "30", "-bsf:v", "h264_mp4toannexb", "-f", "h264", "-y", out});
    return out;
}

inline QString colourClip(MediaFixtures &media, const QColor &colour, int width, int height)
{
    const QString hex = colour.name().mid(1);
    return encodedClip(media, QStringLiteral("colour_%1_%2x%3").arg(hex).arg(width).arg(height),
                       QStringLiteral("color=c=0x%1:size=%2x%3:rate=30").arg(hex).arg(width).arg(height));
}

/// Pictures of noise, nearly lossless: large access units that fill a small disk fast.
inline QString noiseClip(MediaFixtures &media, int width, int height)
{
    return encodedClip(media, QStringLiteral("noise_%1x%2").arg(width).arg(height),
                       QStringLiteral("nullsrc=s=%1x%2:r=30,geq=random(1)*255:128:128").arg(width).arg(height),
                       {"-crf", "1"});
}

/// Runs a tool of the ffmpeg package to its end; its exit code and what it wrote.
inline std::pair<int, QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, QString::fromUtf8(tool.readAll())};
}

/// What ffmpeg says when it decodes all of the file; empty when it decodes without one error.
inline QString decodingTrouble(const QString &file)
{
    const auto [code, output] = runTool("ffmpeg", {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
    return code == 0 ? output.trimmed() : QStringLiteral("exit %1: %2").arg(code).arg(output.trimmed());
}

/// Video frames of the file when ffmpeg decodes all of it without one error; -1 otherwise.
inline int framesDecodedInFull(const QString &file)
{
    if (!decodingTrouble(file).isEmpty())
        return -1;
    const auto [probeCode, count] =
        runTool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", file});
    return probeCode == 0 ? count.trimmed().toInt() : -1;
}

inline double brightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3, ++count)
            sum += qGray(image.pixel(x, y));
    return count ? sum / count : 0.0;
}

/// A band at the top of the window, beside any dialog in its middle.
inline QRect outsideOf(const QImage &image)
{
    return QRect(0, 0, image.width(), image.height() / 6);
}

inline int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            count += closeTo(a.pixelColor(x, y), b.pixelColor(x, y), 12) ? 0 : 1;
    return count;
}

/// The widest run of a filled button's colour: the Approve button of a dialog.
inline std::optional<QRect> filledButtonRun(const QImage &image)
{
    const std::optional<QPoint> middle = widestRunOf(image, kFilledButton, 60);
    if (!middle)
        return std::nullopt;
    int left = middle->x(), right = middle->x();
    while (left > 0 && closeTo(image.pixelColor(left - 1, middle->y()), kFilledButton, 4))
        --left;
    while (right + 1 < image.width() && closeTo(image.pixelColor(right + 1, middle->y()), kFilledButton, 4))
        ++right;
    return QRect(QPoint(left, middle->y()), QPoint(right, middle->y()));
}

} // namespace palimo::test
