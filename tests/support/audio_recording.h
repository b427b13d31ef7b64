#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace palimo::test {

/// Samples that SDL's disk audio driver wrote: 32-bit float, interleaved.
struct AudioRecording {
    std::vector<float> samples;
    int channels = 1;

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    /// One channel's samples.
    std::vector<float> channel(int index) const;
};

/// Reads the whole file (empty when it cannot be read).
AudioRecording readAudioRecording(const std::string &path, int channels);

/// The samples between the first and the last whose magnitude exceeds
/// `threshold`, with `trim` samples cut from both ends (to skip the encoder's
/// ramps); empty when nothing is audible.
std::span<const float> audiblePart(std::span<const float> samples, float threshold = 1e-3f, std::size_t trim = 0);

/// Frequency from the count of rising zero crossings.
double zeroCrossingFrequency(std::span<const float> samples, double sampleRate);

float peakMagnitude(std::span<const float> samples);

/// Whether the last `count` samples are silent while something before them
/// was audible: the scheduled audio has played to its end.
bool playedToEnd(std::span<const float> samples, std::size_t count);

} // namespace palimo::test
