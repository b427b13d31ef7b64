#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace palimo::runner {

/// When the phone's screen stands still. A phone sends nothing then, and on
/// frame threads the decoder would hold its last pictures until the phone's
/// next change: once no unit has come for a while (`pauseAfter`, from the
/// stream's own frame interval), the decoder gives them out
/// (`H264DecompressionSession::giveOutHeldPictures`), which costs nothing
/// and keeps the references, so the stream goes on as if it had not paused.
///
/// Threads: the decode queue only.
class StillScreen {
public:
    /// The time of every unit decoded, for the stream's frame interval.
    void timed(std::int64_t ptsUs);
    /// How long no unit makes a pause: two and a half frame intervals, the
    /// interval being the lower quartile of the recent steps (so that pauses
    /// and late units do not stretch it), within 20 to 100 ms.
    std::chrono::microseconds pauseAfter() const;
    /// A new stream.
    void restart();

private:
    static constexpr std::size_t kStepsKept = 16;
    std::optional<std::int64_t> _lastPtsUs;
    std::int64_t _steps[kStepsKept] = {}; // the latest steps between units' times, a ring
    std::size_t _stepCount = 0;
};

} // namespace palimo::runner
