#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace palimo::runner {

/// When the live path asks the phone for a key frame. A phone's encoder
/// sends an IDR only every few seconds (often ten or more) unless asked, so
/// whenever video waits for one the phone is asked: one request is
/// outstanding at a time, it is repeated when no IDR has come within the
/// repeat interval, and requests never go out more often than that.
///
/// Threads: any; one lock guards the state.
class KeyframeRequests {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRepeatInterval{1000};

    /// Video waits for an IDR: true when a request should go out now.
    bool want(Clock::time_point now = Clock::now());
    /// An IDR arrived: nothing is outstanding any more.
    void gotIDR();
    /// A new stream: the phone has been asked for nothing yet.
    void restart();

    bool outstanding() const;

private:
    mutable std::mutex _lock; // guards everything below
    std::optional<Clock::time_point> _sentAt;
    bool _outstanding = false;
};

} // namespace palimo::runner
