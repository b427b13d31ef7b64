#include "audio_gaps.h"

#include "tests/support/audio_recording.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace palimo::bench {

namespace {

constexpr float kSilence = 1e-4f;

} // namespace

AudioGaps findAudioGaps(const QString &path, int channels, int sampleRate, double minimumSeconds)
{
    const test::AudioRecording recording = test::readAudioRecording(path.toStdString(), channels);
    const std::size_t frames = recording.frames();
    AudioGaps result;
    result.fileSeconds = double(frames) / sampleRate;
    const auto silent = [&](std::size_t frame) {
        for (int c = 0; c < channels; ++c) {
            if (std::fabs(recording.samples[frame * std::size_t(channels) + std::size_t(c)]) > kSilence)
                return false;
        }
        return true;
    };
    std::size_t first = 0;
    while (first < frames && silent(first))
        ++first;
    std::size_t last = frames;
    while (last > first && silent(last - 1))
        --last;
    result.audibleSeconds = double(last - first) / sampleRate;
    const auto minimumFrames = std::size_t(minimumSeconds * sampleRate);
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t frame = first; frame < last; ++frame) {
        const bool quiet = silent(frame);
        if (quiet && !inRun) {
            runStart = frame;
            inRun = true;
        } else if (!quiet && inRun) {
            inRun = false;
            if (frame - runStart >= minimumFrames)
                result.gaps.push_back({double(runStart) / sampleRate, double(frame - runStart) / sampleRate});
        }
    }
    return result;
}

PlayerAccount sumPlayerAccounts(const QStringList &errorLines)
{
    static const QRegularExpression line(
        QStringLiteral("Audio output: played ([0-9.]+) s, the device took ([0-9.]+) s of sound; ([0-9]+) dry spells, "
                       "([0-9]+) with the sound late, ([0-9]+) of those 10 ms or longer \\(([0-9.]+) s of silence, "
                       "the longest ([0-9.]+) s, the sound up to (-?[0-9.]+) s late\\)"));
    PlayerAccount sum;
    for (const QString &text : errorLines) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        ++sum.plays;
        sum.playedSeconds += match.captured(1).toDouble();
        sum.takenSeconds += match.captured(2).toDouble();
        sum.drySpells += match.captured(3).toLongLong();
        sum.lateSpells += match.captured(4).toLongLong();
        sum.lateGaps += match.captured(5).toLongLong();
        sum.silentSeconds += match.captured(6).toDouble();
        sum.longestDrySeconds = std::max(sum.longestDrySeconds, match.captured(7).toDouble());
        sum.mostLateSeconds = std::max(sum.mostLateSeconds, match.captured(8).toDouble());
    }
    return sum;
}

} // namespace palimo::bench
