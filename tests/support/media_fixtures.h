#pragma once

#include "engine/texture_registry.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

namespace palimo::test {

using ByteVector = std::vector<std::uint8_t>;

/// Media made by the ffmpeg tool at test time, in a temporary folder that
/// lives as long as this object.
class MediaFixtures {
public:
    MediaFixtures();

    /// An H.264 Annex B stream of the testsrc2 pattern (High profile, no
    /// B-frames, zero-latency tuning, one IDR every `gop` frames).
    /// Throws std::runtime_error when ffmpeg fails.
    /// `pixelFormat` "yuvj420p" makes a full-range stream.
    QString h264Clip(int width, int height, int frames, int rate = 30, int gop = 30,
                     const QString &pixelFormat = QStringLiteral("yuv420p"));
    /// A stream made the way a phone's encoder makes it: one slice per
    /// picture, no B-frames, an IDR exactly every `keyint` frames (no scene
    /// cuts), the SPS and PPS numbered 0 whatever the size. `source` is a
    /// lavfi video source ("testsrc2", "testsrc", ...), so that two clips of
    /// one size can show different pictures.
    QString phoneClip(int width, int height, int frames, int rate, int keyint,
                      const QString &source = QStringLiteral("testsrc2"));
    /// Frame `index` of `clip` as ffmpeg itself decodes it, as raw pixels of
    /// `pixelFormat` ("rgb24", or "yuv420p": the planes as decoded).
    ByteVector referenceFrame(const QString &clip, int index, int width, int height,
                              const QString &pixelFormat = QStringLiteral("rgb24"));
    QString path(const QString &name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
};

/// Runs the ffmpeg tool with `arguments`; throws with its output on failure.
void runFfmpeg(const QStringList &arguments);

ByteVector readFile(const QString &path);

/// Splits an Annex B stream into access units, each beginning with a 4-byte
/// start code: a unit starts at a parameter set, delimiter or SEI that follows
/// a picture, or at a slice whose first_mb_in_slice is 0.
std::vector<ByteVector> splitAccessUnits(const ByteVector &stream);

/// Whether the access unit holds a unit of NAL type `type`.
bool hasNalType(const ByteVector &accessUnit, int type);

/// Concatenates Annex B units, each given without start code, with 4-byte codes.
ByteVector annexB(const std::vector<ByteVector> &units);

/// The pixel buffer's Y plane, row by row without padding.
ByteVector lumaOf(const engine::PixelBuffer &buffer);

/// Peak signal-to-noise ratio of two byte images of equal size, in dB
/// (infinity when equal).
double psnr(const ByteVector &a, const ByteVector &b);

} // namespace palimo::test
