#pragma once

#include "runner/video/h264_nal_parser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace palimo::runner {

/// How much of the stream may wait on the recording queue for a writer that
/// is behind: a few seconds of a phone's stream, counted by the presentation
/// times it spans and by its bytes, whichever is reached first.
struct RecordingBacklogLimits {
    std::int64_t durationUs = 3'000'000;
    std::size_t bytes = 32 * 1024 * 1024;
};

/// What a recording lost because its writer was behind.
struct RecordingDrops {
    std::uint64_t videoAccessUnits = 0;
    std::uint64_t audioFrames = 0;
};

/// The bound of the recording queue. Media is admitted on the main thread
/// before it is queued, and what is beyond the limits is dropped there, so a
/// slow or stalled disk costs at most the limits in memory and a stop waits
/// behind no more than they hold. Video, once dropped, is dropped up to the
/// next key frame, so that the file stays decodable; the parameter sets of
/// the dropped units go on with the next admitted one. Audio frames are
/// dropped one by one. A phone that comes back starts a clock of its own (its
/// times begin again or leap): the span is measured on the latest clock only.
///
/// Thread-safe: admissions on the main thread, releases on the recording
/// queue.
class RecordingBacklog : public std::enable_shared_from_this<RecordingBacklog> {
public:
    /// One admitted unit while it waits: held by its work item, which calls
    /// `release` when it ran (destroying the entry releases it too).
    class Entry {
    public:
        ~Entry() { release(); }
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        void release();
        /// SPS and PPS units of video dropped before this unit, latest of
        /// each type; to be taken before the unit itself.
        std::vector<NalUnit> parameterSets;
        /// What was dropped between the unit admitted before and this one:
        /// the drops reach the recording queue in stream order this way.
        RecordingDrops dropsBefore;

    private:
        friend class RecordingBacklog;
        Entry(std::shared_ptr<RecordingBacklog> backlog, std::uint64_t sequence, std::size_t bytes)
            : _backlog(std::move(backlog)), _sequence(sequence), _bytes(bytes)
        {}
        std::shared_ptr<RecordingBacklog> _backlog;
        std::uint64_t _sequence;
        std::size_t _bytes;
        bool _released = false;
    };

    /// What waits now, and the most that ever waited at once.
    struct Figures {
        std::size_t bytes = 0;
        std::size_t units = 0;
        std::int64_t spanUs = 0;
        std::size_t peakBytes = 0;
        std::int64_t peakSpanUs = 0;
    };

    explicit RecordingBacklog(RecordingBacklogLimits limits = {}) : _limits(limits) {}

    /// Null when the access unit is dropped.
    std::shared_ptr<Entry> admitVideo(std::span<const std::uint8_t> annexB, std::int64_t ptsUs, bool keyFrame);
    /// Null when the frame is dropped.
    std::shared_ptr<Entry> admitAudio(std::size_t bytes, std::int64_t ptsUs);
    /// The drops since the last admitted unit or the last call, for work
    /// queued without an entry (a stop).
    RecordingDrops takeDrops();
    Figures figures() const;

private:
    enum Kind { kVideo, kAudio };
    // The latest clock a kind of unit was admitted on.
    struct KindClock {
        std::optional<std::int64_t> lastPts;
        std::uint64_t clock = 0;
    };

    bool _startsClock(Kind kind, std::int64_t ptsUs) const;
    bool _fits(Kind kind, std::size_t bytes, std::int64_t ptsUs) const;
    std::int64_t _spanTo(std::int64_t ptsUs) const;
    std::shared_ptr<Entry> _admit(Kind kind, std::size_t bytes, std::int64_t ptsUs);
    void _release(const Entry &entry);

    const RecordingBacklogLimits _limits;
    mutable std::mutex _lock;                       // guards everything below
    std::map<std::uint64_t, std::int64_t> _waiting; // admission order -> presentation time
    std::uint64_t _nextSequence = 0;
    std::uint64_t _clock = 0;      // the latest clock
    std::uint64_t _clockStart = 0; // sequence of its first unit
    std::array<KindClock, 2> _kindClocks;
    std::size_t _bytes = 0;
    bool _videoGap = false; // video was dropped: the next admitted unit must be a key frame
    std::optional<NalUnit> _droppedSps;
    std::optional<NalUnit> _droppedPps;
    RecordingDrops _drops;
    Figures _peak;
};

} // namespace palimo::runner
