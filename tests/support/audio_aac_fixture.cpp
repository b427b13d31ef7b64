#include "audio_aac_fixture.h"

#include <QFile>
#include <QProcess>

#include <cstdio>

namespace palimo::test {

namespace {

constexpr int adtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

} // namespace

std::optional<AacStream> parseAdts(std::span<const std::uint8_t> adts)
{
    AacStream stream;
    std::size_t at = 0;
    while (at < adts.size()) {
        if (adts.size() - at < 7)
            return std::nullopt;
        const std::uint8_t *h = adts.data() + at;
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
            return std::nullopt;
        const bool hasCrc = (h[1] & 0x01) == 0;
        const int profile = h[2] >> 6; // object type - 1
        const int rateIndex = (h[2] >> 2) & 0x0F;
        const int channelConfig = ((h[2] & 0x01) << 2) | (h[3] >> 6);
        const std::size_t frameLength =
            (static_cast<std::size_t>(h[3] & 0x03) << 11) | (static_cast<std::size_t>(h[4]) << 3) | (h[5] >> 5);
        const std::size_t headerLength = hasCrc ? 9 : 7;
        if (frameLength < headerLength || frameLength > adts.size() - at || rateIndex >= 13)
            return std::nullopt;
        if (stream.frames.empty()) {
            const int objectType = profile + 1;
            stream.audioSpecificConfig = {
                static_cast<std::uint8_t>((objectType << 3) | (rateIndex >> 1)),
                static_cast<std::uint8_t>(((rateIndex & 1) << 7) | (channelConfig << 3)),
            };
            stream.sampleRate = adtsRates[rateIndex];
            stream.channels = channelConfig;
        }
        stream.frames.emplace_back(h + headerLength, h + frameLength);
        at += frameLength;
    }
    if (stream.frames.empty())
        return std::nullopt;
    return stream;
}

std::optional<AacStream> makeSineAac(const std::string &folder, int sampleRate, int channels, int frequency,
                                     double seconds)
{
    const QString path = QString::fromStdString(folder) +
                         QStringLiteral("/sine_%1_%2_%3.aac").arg(sampleRate).arg(channels).arg(frequency);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:sample_rate=%2").arg(frequency).arg(sampleRate),
                  QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-t"), QString::number(seconds),
                  QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                  QStringLiteral("-f"), QStringLiteral("adts"), path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return parseAdts(
        {reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

} // namespace palimo::test
