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
/// rate (or with the pauses of a screen that stands still) and AAC frames at
/// their own pace, both stamped with their time from the start of the stream
/// in microseconds, as a phone's encoder stamps them. The clip loops; each
/// send's steady-clock time is kept by pts. Main thread.
class PacedSender {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int framesPerSecond = 60;
        std::vector<test::ByteVector> video;          // one loop of access units, starting with an IDR
        std::vector<std::vector<std::uint8_t>> audio; // AAC frames, not looped
        int audioSampleRate = 48000;
        test::ByteVector parameterSets; // sent once as "h264Config" before the first frame; none when empty
        /// The time in microseconds from the video unit numbered `unit` (of
        /// the whole stream, from 0) to the next; a frame interval when
        /// unset. A phone whose screen stands still encodes nothing and sends
        /// nothing, and the pts of its next unit counts the pause.
        std::function<std::int64_t(std::int64_t unit)> videoGapUs;
        /// Answers the receiver's "requestIdr" as a phone does: its next
        /// picture is an IDR (the one after it when the last was an IDR).
        /// The clip starts again at its first unit, so that every picture
        /// after it refers only to that IDR. The sender then takes every
        /// packet the receiver sends.
        bool answerKeyFrameRequests = false;
    };

    PacedSender(test::Plm3Peer &phone, Options options);

    /// The pts of the video units the sender sends in the first `durationUs`.
    static std::vector<std::int64_t> videoTimesUs(const Options &options, std::int64_t durationUs);

    /// Sends what falls due in the next `duration`, calling `between` after
    /// each send. Calls continue the one stream.
    void run(std::chrono::microseconds duration, const std::function<void()> &between = {});
    /// The next video frame is the clip's first, an IDR: what the phone does
    /// when it hears that playback is active again.
    void restartAtKeyFrame() { _nextUnit = 0; }
    /// Whether the receiver has stopped playback: the phone sends on, and
    /// what it sends meanwhile is counted apart.
    void setReceiverStopped(bool stopped) { _receiverStopped = stopped; }
    /// With `answerKeyFrameRequests`: takes the packets the receiver has
    /// sent so far and notes its key-frame requests (the next picture
    /// answers them). `run` calls it before each picture.
    void takeReceiverPackets();

    std::int64_t videoSent() const { return _videoSent; }
    std::int64_t videoSentWhileStopped() const { return _videoSentStopped; }
    std::int64_t audioSent() const { return _audioSent; }
    /// Steady-clock nanoseconds of the send of video pts `ptsUs`, or -1.
    std::int64_t sentAtNs(std::int64_t ptsUs) const;
    std::int64_t frameIntervalUs() const { return _frameUs; }
    Clock::time_point start() const { return _start; }
    /// The most a video send came after its time, in milliseconds.
    double latestVideoSendMs() const { return _latestSendMs; }

    /// What the phone sent, in order: the clip's unit and its pts.
    struct SentUnit {
        std::size_t unit;
        std::int64_t ptsUs;
        std::int64_t sentNs;
    };
    const std::vector<SentUnit> &sentVideo() const { return _sent; }

    /// The receiver's key-frame requests and the phone's answers.
    struct KeyFrameAnswers {
        int requests = 0;                    // "requestIdr" commands taken
        int forced = 0;                      // IDRs sent out of turn for them
        int dueAnyway = 0;                   // requests whose next picture was an IDR of the clip's own
        int unanswered = 0;                  // requests not yet answered
        std::vector<std::int64_t> requestNs; // steady clock, when each was taken
    };
    const KeyFrameAnswers &keyFrameAnswers() const { return _answers; }

private:
    void waitUntil(Clock::time_point due);
    std::int64_t gapAfterUs(std::int64_t unit) const;

    test::Plm3Peer &_phone;
    const Options _options;
    const std::int64_t _frameUs;
    Clock::time_point _start;
    bool _started = false;
    std::int64_t _nextVideoUs = 0; // the next video unit's time and pts
    std::size_t _nextUnit = 0;
    std::size_t _nextAudio = 0;
    bool _receiverStopped = false;
    std::int64_t _videoSent = 0;
    std::int64_t _videoSentStopped = 0;
    std::int64_t _audioSent = 0;
    double _latestSendMs = 0;
    std::vector<SentUnit> _sent; // by pts, which only grows
    KeyFrameAnswers _answers;
    QTimer _wake;
};

} // namespace palimo::bench
