#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace palimo::test {

using ByteVector = std::vector<std::uint8_t>;

/// What ffprobe says about a file: `-show_streams -show_packets` as JSON, or
/// an empty object when it cannot read the file.
QJsonObject probeMedia(const QString &path);
/// The streams of one codec type ("video", "audio") in a probe result.
std::vector<QJsonObject> streamsOf(const QJsonObject &probe, const QString &codecType);
/// The packets of stream `index` in a probe result.
std::vector<QJsonObject> packetsOf(const QJsonObject &probe, int index);

/// The NAL units (without start codes) of an Annex B stream, leaving out the
/// types in `skipTypes`.
std::vector<ByteVector> nalUnitsOf(const ByteVector &annexB, const std::vector<int> &skipTypes = {7, 8, 9});
/// The recording's video turned back into Annex B with ffmpeg's stream copy.
ByteVector annexBOfRecording(const QString &mp4, const QString &scratch);
/// The recording's audio packets, raw (ADTS headers taken off again).
std::vector<ByteVector> aacFramesOfRecording(const QString &mp4, const QString &scratch);
/// Every decoded picture of `input` as raw yuv420p.
ByteVector decodedPictures(const QString &input, const QString &scratch);

/// A reader's pass over every track of a file: whether it ended well, what it
/// printed, and the size ("540x1200") of each video picture it decoded, in
/// order.
struct DecodePass {
    bool succeeded = false;
    QString output;
    std::vector<std::string> pictureSizes;
};
/// `ffmpeg -xerror -v error -i <file> -f null -` (output: its lines), with
/// the sizes of the pictures as ffprobe's decoder gives them.
DecodePass decodeWithFfmpeg(const QString &path);
/// GStreamer's qtdemux and decodebin into fake sinks, one per track; the
/// sizes are those of the caps each video buffer arrived with.
DecodePass decodeWithGstreamer(const QString &path);

} // namespace palimo::test
