#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace palimo::runner {

/// What the decoder does when the phone's screen stands still while the
/// stream decodes on frame threads, which hold their last pictures until
/// later units push them out. A pause (no unit for a few frame intervals)
/// drains them; draining costs the decoder its references, and this says
/// how the stream goes on after it:
/// - a short group since the last IDR (`kRebuildSamples` at most) is decoded
///   again quietly, a bounded cost;
/// - after a longer one the phone is asked for an IDR, which it sends with
///   its next picture; the units until then are not decoded;
/// - a phone that never answered such a request (none came within
///   `kUnansweredAfter` while units kept coming) gets its references rebuilt
///   from the whole group instead, then and at later pauses.
/// Pauses that follow each other within `kSparseWithin` are a phone that
/// updates its screen now and then (a cursor, typing): one thread keeps up
/// with that, and the low-delay path shows each update at once.
///
/// Threads: the decode queue only.
class StillScreen {
public:
    static constexpr std::size_t kRebuildSamples = 8;
    // A phone's group of pictures is seconds long; beyond this a group is not
    // kept, and a pause after it waits for the next IDR.
    static constexpr std::size_t kMostKeptBytes = 64 << 20;
    static constexpr std::chrono::milliseconds kUnansweredAfter{600};
    static constexpr std::chrono::milliseconds kSparseWithin{1000};
    using Clock = std::chrono::steady_clock;

    struct Sample {
        std::vector<std::uint8_t> data;
        std::int64_t ptsUs;
    };
    enum class Action { Rebuild, AskForIDR, Wait };

    /// The time of every unit decoded, for the stream's frame interval.
    void timed(std::int64_t ptsUs);
    /// How long no unit makes a pause: two and a half frame intervals (the
    /// median of the recent steps), within 20 to 250 ms.
    std::chrono::microseconds pauseAfter() const;
    /// A sample decoded on frame threads (`idr`: it starts a new group).
    /// `phoneAnswers`: only a short group is kept.
    void decoded(const std::vector<std::uint8_t> &sample, std::int64_t ptsUs, bool idr, bool phoneAnswers);
    /// The frame threads were drained at a pause: rebuild the references
    /// from `group()`, or ask the phone for an IDR (the decoder then waits).
    Action paused(Clock::time_point now = Clock::now());
    /// While waiting after a pause: a unit that is not an IDR. Rebuild once
    /// the request has gone unanswered (the unit is then the group's last),
    /// else keep waiting and ask again.
    Action whileWaiting(const std::vector<std::uint8_t> &sample, std::int64_t ptsUs,
                        Clock::time_point now = Clock::now());
    bool waiting() const { return _waitingSince.has_value(); }
    /// The last pause came soon after the one before it.
    bool sparse() const { return _sparse; }
    /// A path changed or the parameter sets: the group is gone.
    void drop();
    /// An IDR came: the group is gone and a wait after a pause is over.
    void keyFrame();
    /// A new stream.
    void restart();

    const std::vector<Sample> &group() const { return _group; }

private:
    void _keep(const std::vector<std::uint8_t> &sample, std::int64_t ptsUs, bool shortOnly);

    std::vector<Sample> _group;
    std::size_t _groupBytes = 0;
    bool _complete = false; // _group starts at an IDR and holds every sample since
    std::optional<Clock::time_point> _waitingSince;
    bool _phoneSilent = false;
    std::optional<Clock::time_point> _lastPause;
    bool _sparse = false;
    std::optional<std::int64_t> _lastPtsUs;
    static constexpr std::size_t kStepsKept = 16;
    std::int64_t _steps[kStepsKept] = {}; // the latest steps between units' times, a ring
    std::size_t _stepCount = 0;
};

} // namespace palimo::runner
