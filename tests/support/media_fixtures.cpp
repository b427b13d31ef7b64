#include "media_fixtures.h"

#include "runner/video/h264_nal_parser.h"

#include <QFile>
#include <QProcess>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace palimo::test {

using runner::H264NalParser;

MediaFixtures::MediaFixtures()
{
    if (!_dir.isValid())
        throw std::runtime_error("no temporary folder for media fixtures");
}

void runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg failed: " + arguments.join(' ').toStdString() + "\n" +
                                 ffmpeg.readAll().toStdString());
}

QString MediaFixtures::h264Clip(int width, int height, int frames, int rate, int gop, const QString &pixelFormat)
{
    const QString name = QStringLiteral("clip_%1x%2_%3_%4_%5_%6.h264")
                             .arg(width)
                             .arg(height)
                             .arg(frames)
                             .arg(rate)
                             .arg(gop)
                             .arg(pixelFormat);
    const QString out = path(name);
    if (QFile::exists(out))
        return out;
    runFfmpeg({"-f",         "lavfi",
               "-i",         QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(rate),
               "-frames:v",  QString::number(frames),
               "-c:v",       "libx264",
               "-profile:v", "high",
               "-pix_fmt",   pixelFormat,
               "-tune",      "zerolatency",
               "-bf",        "0",
               "-g",         QString::number(gop),
               "-bsf:v",     "h264_mp4toannexb",
               "-f",         "h264",
               out});
    return out;
}

QString MediaFixtures::phoneClip(int width, int height, int frames, int rate, int keyint, const QString &source)
{
    const QString out = path(QStringLiteral("phone_%1_%2x%3_%4_%5_%6.h264")
                                 .arg(source)
                                 .arg(width)
                                 .arg(height)
                                 .arg(frames)
                                 .arg(rate)
                                 .arg(keyint));
    if (QFile::exists(out))
        return out;
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               QStringLiteral("%1=size=%2x%3:rate=%4").arg(source).arg(width).arg(height).arg(rate),
               "-frames:v",
               QString::number(frames),
               "-c:v",
               "libx264",
               "-profile:v",
               "main",
               "-pix_fmt",
               "yuv420p",
               "-bf",
               "0",
               "-g",
               QString::number(keyint),
               "-x264-params",
               QStringLiteral("scenecut=0:keyint=%1:min-keyint=%1:slices=1:sliced-threads=0").arg(keyint),
               "-bsf:v",
               "h264_mp4toannexb",
               "-f",
               "h264",
               out});
    return out;
}

ByteVector MediaFixtures::referenceFrame(const QString &clip, int index, int width, int height,
                                         const QString &pixelFormat)
{
    const QString out = path(QStringLiteral("ref_%1.%2").arg(index).arg(pixelFormat));
    runFfmpeg({"-i", clip, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v", "1", "-pix_fmt",
               pixelFormat, "-f", "rawvideo", out});
    auto bytes = readFile(out);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    const std::size_t expected = pixelFormat == QStringLiteral("yuv420p") ? pixels * 3 / 2 : pixels * 3;
    if (bytes.size() != expected)
        throw std::runtime_error("unexpected reference frame size");
    return bytes;
}

ByteVector readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.readAll();
    return ByteVector(data.begin(), data.end());
}

ByteVector annexB(const std::vector<ByteVector> &units)
{
    ByteVector out;
    for (const auto &unit : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

std::vector<ByteVector> splitAccessUnits(const ByteVector &stream)
{
    std::vector<ByteVector> accessUnits;
    std::vector<ByteVector> current;
    bool currentHasPicture = false;
    for (auto &unit : H264NalParser::splitAnnexB(stream)) {
        const int type = H264NalParser::unitType(unit);
        const bool isSlice = type >= 1 && type <= 5;
        // first_mb_in_slice is ue(v): 0 is coded as the single bit 1.
        const bool startsPicture = isSlice && unit.size() > 1 && (unit[1] & 0x80);
        const bool opensUnit = type == 6 || type == 7 || type == 8 || type == 9;
        if (currentHasPicture && (startsPicture || opensUnit)) {
            accessUnits.push_back(annexB(current));
            current.clear();
            currentHasPicture = false;
        }
        currentHasPicture = currentHasPicture || isSlice;
        current.push_back(std::move(unit));
    }
    if (!current.empty())
        accessUnits.push_back(annexB(current));
    return accessUnits;
}

bool hasNalType(const ByteVector &accessUnit, int type)
{
    for (const auto &unit : H264NalParser::splitAnnexB(accessUnit))
        if (H264NalParser::unitType(unit) == type)
            return true;
    return false;
}

ByteVector lumaOf(const engine::PixelBuffer &buffer)
{
    ByteVector luma;
    luma.reserve(static_cast<std::size_t>(buffer.width()) * buffer.height());
    for (int row = 0; row < buffer.height(); ++row) {
        const std::uint8_t *line = buffer.plane(0) + static_cast<std::ptrdiff_t>(row) * buffer.stride(0);
        luma.insert(luma.end(), line, line + buffer.width());
    }
    return luma;
}

double psnr(const ByteVector &a, const ByteVector &b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squared += d * d;
    }
    if (squared == 0)
        return std::numeric_limits<double>::infinity();
    const double mse = squared / static_cast<double>(a.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace palimo::test
