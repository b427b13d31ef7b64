#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace palimo::runner {

/// Where a recording's samples go on its file's timeline, which must keep
/// growing on each track while the phone's own times need not: a phone that
/// leaves and comes back (its app restarted, another connection) starts its
/// times again at 0 or at any other value.
///
/// A track's time that goes back, or that leaps further ahead than the
/// time that passed between the two arrivals (beyond a tolerance for network
/// jitter), marks a new stream. The new stream goes on right after the
/// latest sample of the file, one sample's duration later, and the other
/// track joins it at its own next restart, with the same offset, so that
/// picture and sound stay together. A stretch in which the phone sent nothing
/// but its times went on with the clock (a still screen) keeps its length, as
/// does a gap the recording queue made by dropping units.
///
/// Not thread-safe: the recording queue is its only user.
class RecordingTimeline {
public:
    using Clock = std::chrono::steady_clock;
    enum class Track { video, audio };

    /// How far a track's times may run ahead of the time that passed between
    /// two of its arrivals within one stream.
    static constexpr std::int64_t kJumpToleranceUs = 5'000'000;
    /// The durations the file gives each sample.
    static constexpr std::int64_t kVideoSampleUs = 1'000'000 / 30;
    static constexpr std::int64_t kAudioSampleUs = 1024 * 1'000'000 / 48'000;

    struct Placement {
        /// Microseconds from the file's start; nullopt when the unit has no
        /// place: before the file's start, not after the track's last
        /// written sample, or at a time beyond the timeline's range.
        std::optional<std::int64_t> fileUs;
        bool newStream = false; // the unit is its track's first in a new stream
    };

    /// The file's time 0 is the phone's time `startPts` of the key frame that
    /// started it.
    explicit RecordingTimeline(std::int64_t startPts);

    /// The place of a unit of `track` at the phone's time `ptsUs`, arrived at
    /// `arrival`. Every unit of the stream is to be placed, written or not,
    /// in the order they came.
    Placement place(Track track, std::int64_t ptsUs, Clock::time_point arrival);
    /// The unit of `track` placed at `fileUs` was written.
    void written(Track track, std::int64_t fileUs);
    /// Units of `track` were dropped before it reached the recorder (its
    /// writer was behind): the times of its next unit may leap by the gap
    /// that made, within the same stream.
    void followsDrops(Track track) { _state(track).afterDrops = true; }

private:
    struct TrackState {
        std::optional<std::int64_t> lastPts; // the phone's time of the track's last unit
        Clock::time_point lastArrival;
        int stream = 0;                          // the stream its last unit belonged to
        std::int64_t offset = 0;                 // file time minus the phone's time
        std::optional<std::int64_t> lastWritten; // file time of its last written sample
        bool afterDrops = false;
    };

    TrackState &_state(Track track) { return _tracks[track == Track::video ? 0 : 1]; }
    bool _restarts(const TrackState &state, std::int64_t ptsUs, Clock::time_point arrival) const;
    std::int64_t _nextFileTime() const;

    std::array<TrackState, 2> _tracks;
    int _stream = 0;                // the latest stream
    std::int64_t _streamOffset = 0; // its offset, as the track that began it placed it
};

} // namespace palimo::runner
