#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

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

/// The audio player's "Audio output:" lines of a run (one per play, written
/// when the play ends), summed; the longest and the latest are the largest.
struct PlayerAccount {
    int plays = 0;
    double playedSeconds = 0;
    double takenSeconds = 0;
    std::int64_t drySpells = 0;
    std::int64_t lateSpells = 0;
    std::int64_t lateGaps = 0;
    double silentSeconds = 0;
    double longestDrySeconds = 0;
    double mostLateSeconds = 0;
};
PlayerAccount sumPlayerAccounts(const QStringList &errorLines);

} // namespace palimo::bench
