#pragma once

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace palimo::bench {

/// The ffmpeg tool decoding a clip flat out into nothing, as a share of the
/// clip's real time: its CPU time and its wall time over the video's seconds.
struct ToolDecode {
    bool ok = false;
    double cpuShare = 0;
    double wallShare = 0;
};

/// `ffmpeg -threads <threads>` (its default threads when none) decoding
/// `clip` of `videoSeconds`, on `cpus` when given.
ToolDecode ffmpegDecode(const QString &clip, std::optional<int> threads, double videoSeconds,
                        const std::vector<int> &cpus);

/// ffplay showing a clip in a window on the X display, as a player would.
struct PlayerShow {
    bool ok = false;         // it ended by itself
    bool stopped = false;    // still playing at its deadline, so ended by its pid
    double cpuPerSecond = 0; // CPU seconds per second of video
    double wallSeconds = 0;
    int framesDropped = -1; // from its own status line; -1 when it printed none
    std::int64_t peakResidentKiB = 0;
};

/// `ffplay -autoexit -an -stats` showing `timedClip` (a file whose pictures
/// carry their times, `writeTimedClip`) in a window of `window` at the
/// display's corner, on `cpus` when given; ended by its pid when it plays on
/// well past the video's length. Its status lines go to a file in `folder`.
PlayerShow ffplayShow(const QString &timedClip, QSize window, double videoSeconds, const std::vector<int> &cpus,
                      const QString &folder);

} // namespace palimo::bench
