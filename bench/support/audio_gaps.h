#pragma once

#include <QString>

#include <vector>

namespace palimo::bench {

/// A run of silence inside the audible part of a recording.
struct AudioGap {
    double startSeconds;
    double lengthSeconds;
};

struct AudioGaps {
    double fileSeconds = 0;    // the whole file
    double audibleSeconds = 0; // from the first audible sample to the last
    std::vector<AudioGap> gaps;
};

/// Reads SDL's disk audio file (32-bit float, interleaved) and lists the runs
/// of at least `minimumSeconds` where every channel is silent, between the
/// first and the last audible sample.
AudioGaps findAudioGaps(const QString &path, int channels, int sampleRate, double minimumSeconds = 0.01);

} // namespace palimo::bench
