#include "recording_backlog.h"

#include "recording_timeline.h"

#include "runner/video/h264_nal_types.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace palimo::runner {

void RecordingBacklog::Entry::release()
{
    if (_released)
        return;
    _released = true;
    _backlog->_release(*this);
}

std::shared_ptr<RecordingBacklog::Entry> RecordingBacklog::admitVideo(std::span<const std::uint8_t> annexB,
                                                                      std::int64_t ptsUs, bool keyFrame)
{
    {
        std::lock_guard guard(_lock);
        if ((!_videoGap || keyFrame) && _fits(kVideo, annexB.size(), ptsUs)) {
            _videoGap = false;
            auto entry = _admit(kVideo, annexB.size(), ptsUs);
            if (_droppedSps)
                entry->parameterSets.push_back(std::move(*std::exchange(_droppedSps, std::nullopt)));
            if (_droppedPps)
                entry->parameterSets.push_back(std::move(*std::exchange(_droppedPps, std::nullopt)));
            return entry;
        }
        _videoGap = true;
        ++_drops.videoAccessUnits;
    }
    // The recorder would have remembered these even from a unit it does not
    // write; outside the lock, as the recording queue need not wait for it.
    // Only the main thread admits, so nothing comes in between.
    std::optional<NalUnit> sps;
    std::optional<NalUnit> pps;
    for (NalUnit &unit : H264NalParser::splitAnnexB(annexB)) {
        const int type = H264NalParser::unitType(unit);
        if (type == kNalSequenceParameterSet)
            sps = std::move(unit);
        else if (type == kNalPictureParameterSet)
            pps = std::move(unit);
    }
    if (sps || pps) {
        std::lock_guard guard(_lock);
        if (sps)
            _droppedSps = std::move(sps);
        if (pps)
            _droppedPps = std::move(pps);
    }
    return nullptr;
}

std::shared_ptr<RecordingBacklog::Entry> RecordingBacklog::admitAudio(std::size_t bytes, std::int64_t ptsUs)
{
    std::lock_guard guard(_lock);
    if (_fits(kAudio, bytes, ptsUs))
        return _admit(kAudio, bytes, ptsUs);
    ++_drops.audioFrames;
    return nullptr;
}

RecordingDrops RecordingBacklog::takeDrops()
{
    std::lock_guard guard(_lock);
    return std::exchange(_drops, RecordingDrops{});
}

RecordingBacklog::Figures RecordingBacklog::figures() const
{
    std::lock_guard guard(_lock);
    Figures figures = _peak;
    figures.bytes = _bytes;
    figures.units = _waiting.size();
    figures.spanUs = _waiting.empty() ? 0 : _spanTo(std::prev(_waiting.end())->second);
    return figures;
}

bool RecordingBacklog::_startsClock(Kind kind, std::int64_t ptsUs) const
{
    // A kind that comes after the other began a clock joins that clock.
    const KindClock &last = _kindClocks[kind];
    if (!last.lastPts || last.clock < _clock)
        return false;
    std::int64_t step = 0;
    return __builtin_sub_overflow(ptsUs, *last.lastPts, &step) || step < 0 ||
           step > RecordingTimeline::kJumpToleranceUs;
}

bool RecordingBacklog::_fits(Kind kind, std::size_t bytes, std::int64_t ptsUs) const
{
    // Whatever its size, a unit is taken when nothing waits: the bound is on
    // a backlog, not on one unit.
    if (_waiting.empty())
        return true;
    return bytes <= _limits.bytes - std::min(_bytes, _limits.bytes) &&
           (_startsClock(kind, ptsUs) || _spanTo(ptsUs) <= _limits.durationUs);
}

std::int64_t RecordingBacklog::_spanTo(std::int64_t ptsUs) const
{
    // From the oldest waiting unit of the latest clock; a time before it
    // spans nothing. The difference of two arbitrary times may not fit.
    const auto oldestOfClock = _waiting.lower_bound(_clockStart);
    if (oldestOfClock == _waiting.end())
        return 0;
    const std::int64_t oldest = oldestOfClock->second;
    std::int64_t span = 0;
    if (__builtin_sub_overflow(ptsUs, oldest, &span))
        return ptsUs > oldest ? std::numeric_limits<std::int64_t>::max() : 0;
    return std::max<std::int64_t>(span, 0);
}

std::shared_ptr<RecordingBacklog::Entry> RecordingBacklog::_admit(Kind kind, std::size_t bytes, std::int64_t ptsUs)
{
    const std::uint64_t sequence = _nextSequence++;
    if (_startsClock(kind, ptsUs)) {
        ++_clock;
        _clockStart = sequence;
    }
    _kindClocks[kind] = {ptsUs, _clock};
    _waiting.emplace(sequence, ptsUs);
    _bytes += bytes;
    _peak.peakBytes = std::max(_peak.peakBytes, _bytes);
    _peak.peakSpanUs = std::max(_peak.peakSpanUs, _spanTo(ptsUs));
    auto entry = std::shared_ptr<Entry>(new Entry(shared_from_this(), sequence, bytes));
    entry->dropsBefore = std::exchange(_drops, RecordingDrops{});
    return entry;
}

void RecordingBacklog::_release(const Entry &entry)
{
    std::lock_guard guard(_lock);
    _waiting.erase(entry._sequence);
    _bytes -= entry._bytes;
}

} // namespace palimo::runner
