#include "recording_timeline.h"

#include <algorithm>
#include <limits>

namespace palimo::runner {

namespace {

std::int64_t sampleUs(RecordingTimeline::Track track)
{
    return track == RecordingTimeline::Track::video ? RecordingTimeline::kVideoSampleUs
                                                    : RecordingTimeline::kAudioSampleUs;
}

} // namespace

RecordingTimeline::RecordingTimeline(std::int64_t startPts)
{
    // Only a start at the very bottom of the range has no offset that fits;
    // its units then fall before the file's start.
    if (__builtin_sub_overflow(std::int64_t{0}, startPts, &_streamOffset))
        _streamOffset = std::numeric_limits<std::int64_t>::max();
    for (TrackState &state : _tracks)
        state.offset = _streamOffset;
}

bool RecordingTimeline::_restarts(const TrackState &state, std::int64_t ptsUs, Clock::time_point arrival) const
{
    if (!state.lastPts)
        return false;
    // A repeated time is one unit too many, not a new stream: it finds no
    // place after the track's last sample.
    std::int64_t advance = 0;
    if (ptsUs < *state.lastPts || __builtin_sub_overflow(ptsUs, *state.lastPts, &advance))
        return true;
    if (state.afterDrops)
        return false;
    const std::int64_t elapsed = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(arrival - state.lastArrival).count());
    return advance > elapsed && advance - elapsed > kJumpToleranceUs;
}

std::int64_t RecordingTimeline::_nextFileTime() const
{
    std::int64_t next = 0;
    for (const Track track : {Track::video, Track::audio}) {
        const TrackState &state = _tracks[track == Track::video ? 0 : 1];
        std::int64_t after = 0;
        if (state.lastWritten && !__builtin_add_overflow(*state.lastWritten, sampleUs(track), &after))
            next = std::max(next, after);
    }
    return next;
}

RecordingTimeline::Placement RecordingTimeline::place(Track track, std::int64_t ptsUs, Clock::time_point arrival)
{
    TrackState &state = _state(track);
    const bool first = !state.lastPts;
    const bool restarted = _restarts(state, ptsUs, arrival);
    state.afterDrops = false;
    state.lastPts = ptsUs;
    state.lastArrival = arrival;
    if (first || (restarted && state.stream < _stream)) {
        // The other track is already in the latest stream: this one joins it.
        state.stream = _stream;
        state.offset = _streamOffset;
    } else if (restarted) {
        std::int64_t offset = 0;
        if (__builtin_sub_overflow(_nextFileTime(), ptsUs, &offset))
            return {std::nullopt, true};
        _streamOffset = offset;
        state.stream = ++_stream;
        state.offset = offset;
    }
    std::int64_t fileUs = 0;
    if (__builtin_add_overflow(ptsUs, state.offset, &fileUs))
        return {std::nullopt, restarted};
    if (restarted && state.lastWritten && fileUs <= *state.lastWritten) {
        // The other track began the stream with a unit a little later than
        // this one's first: this track goes on right after its own last
        // sample, that little apart from the other.
        std::int64_t wanted = 0;
        std::int64_t offset = 0;
        if (__builtin_add_overflow(*state.lastWritten, sampleUs(track), &wanted) ||
            __builtin_sub_overflow(wanted, ptsUs, &offset))
            return {std::nullopt, restarted};
        state.offset = offset;
        fileUs = wanted;
    }
    if (fileUs < 0 || (state.lastWritten && fileUs <= *state.lastWritten))
        return {std::nullopt, restarted};
    return {fileUs, restarted};
}

void RecordingTimeline::written(Track track, std::int64_t fileUs)
{
    _state(track).lastWritten = fileUs;
}

} // namespace palimo::runner
