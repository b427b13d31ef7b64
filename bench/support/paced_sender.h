#pragma once

#include "tests/support/media_fixtures.h"
#include "tests/support/plm3_peer.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace palimo::bench {

/// Sends a phone's media in real time: video access units at a fixed frame
/// rate and AAC frames at their own pace, both stamped with their time from
/// the start of the stream in microseconds, as a phone's encoder stamps them.
/// The clip loops; each send's steady-clock time is kept by pts. Main thread.
class PacedSender {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int framesPerSecond = 60;
        std::vector<test::ByteVector> video;          // one loop of access units, starting with an IDR
        std::vector<std::vector<std::uint8_t>> audio; // AAC frames, not looped
        int audioSampleRate = 48000;
        test::ByteVector parameterSets; // sent once as "h264Config" before the first frame; none when empty
    };

    PacedSender(test::Plm3Peer &phone, Options options);

    /// Sends what falls due in the next `duration`, calling `between` after
    /// each send. Calls continue the one stream.
    void run(std::chrono::microseconds duration, const std::function<void()> &between = {});
    /// The next video frame is the clip's first, an IDR: what the phone does
    /// when it hears that playback is active again.
    void restartAtKeyFrame() { _nextUnit = 0; }
    /// Whether the receiver has stopped playback: the phone sends on, and
    /// what it sends meanwhile is counted apart.
    void setReceiverStopped(bool stopped) { _receiverStopped = stopped; }

    std::int64_t videoSent() const { return _videoSent; }
    std::int64_t videoSentWhileStopped() const { return _videoSentStopped; }
    std::int64_t audioSent() const { return _audioSent; }
    /// Steady-clock nanoseconds of the send of video pts `ptsUs`, or -1.
    std::int64_t sentAtNs(std::int64_t ptsUs) const;
    std::int64_t frameIntervalUs() const { return _frameUs; }
    Clock::time_point start() const { return _start; }

private:
    void waitUntil(Clock::time_point due);

    test::Plm3Peer &_phone;
    const Options _options;
    const std::int64_t _frameUs;
    Clock::time_point _start;
    bool _started = false;
    std::int64_t _nextFrame = 0; // frames of time passed, sent or not
    std::size_t _nextUnit = 0;
    std::size_t _nextAudio = 0;
    bool _receiverStopped = false;
    std::int64_t _videoSent = 0;
    std::int64_t _videoSentStopped = 0;
    std::int64_t _audioSent = 0;
    std::vector<std::int64_t> _sentNs; // by frame number
    QTimer _wake;
};

} // namespace palimo::bench
