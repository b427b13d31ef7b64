#include "recorder_probe.h"

#include "audio_aac_fixture.h"
#include "media_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <stdexcept>

namespace palimo::test {

QJsonObject probeMedia(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-of", "json", "-show_streams", "-show_packets", path});
    if (!probe.waitForFinished(60'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

std::vector<QJsonObject> streamsOf(const QJsonObject &probe, const QString &codecType)
{
    std::vector<QJsonObject> streams;
    for (const auto &stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == codecType)
            streams.push_back(stream.toObject());
    return streams;
}

std::vector<QJsonObject> packetsOf(const QJsonObject &probe, int index)
{
    std::vector<QJsonObject> packets;
    for (const auto &packet : probe.value("packets").toArray())
        if (packet.toObject().value("stream_index").toInt() == index)
            packets.push_back(packet.toObject());
    return packets;
}

std::vector<ByteVector> nalUnitsOf(const ByteVector &annexB, const std::vector<int> &skipTypes)
{
    std::vector<ByteVector> units;
    std::size_t i = 0;
    const std::size_t n = annexB.size();
    auto startCodeAt = [&](std::size_t at) {
        return at + 2 < n && annexB[at] == 0 && annexB[at + 1] == 0 && annexB[at + 2] == 1;
    };
    while (i < n && !startCodeAt(i))
        ++i;
    while (i < n) {
        const std::size_t begin = i + 3;
        std::size_t end = begin;
        while (end < n && !startCodeAt(end))
            ++end;
        std::size_t last = end;
        while (end < n && last > begin && annexB[last - 1] == 0)
            --last; // the zero of a 4-byte start code belongs to the next unit
        if (last > begin) {
            ByteVector unit(annexB.begin() + static_cast<std::ptrdiff_t>(begin),
                            annexB.begin() + static_cast<std::ptrdiff_t>(last));
            if (std::find(skipTypes.begin(), skipTypes.end(), unit[0] & 0x1F) == skipTypes.end())
                units.push_back(std::move(unit));
        }
        i = end;
    }
    return units;
}

ByteVector annexBOfRecording(const QString &mp4, const QString &scratch)
{
    runFfmpeg({"-i", mp4, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", scratch});
    return readFile(scratch);
}

std::vector<ByteVector> aacFramesOfRecording(const QString &mp4, const QString &scratch)
{
    runFfmpeg({"-i", mp4, "-map", "0:a", "-c", "copy", "-f", "adts", scratch});
    const ByteVector adts = readFile(scratch);
    const auto stream = parseAdts(adts);
    if (!stream)
        throw std::runtime_error("the recording's audio is no AAC stream");
    return stream->frames;
}

ByteVector decodedPictures(const QString &input, const QString &scratch)
{
    runFfmpeg({"-i", input, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", scratch});
    return readFile(scratch);
}

} // namespace palimo::test
