#include "paced_sender.h"

#include <QCoreApplication>

namespace palimo::bench {

namespace {

QByteArray bytesOf(const std::vector<std::uint8_t> &unit)
{
    return QByteArray(reinterpret_cast<const char *>(unit.data()), static_cast<qsizetype>(unit.size()));
}

std::int64_t steadyNs(PacedSender::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

} // namespace

PacedSender::PacedSender(test::Plm3Peer &phone, Options options)
    : _phone(phone), _options(std::move(options)), _frameUs(1'000'000 / _options.framesPerSecond)
{
    _wake.setSingleShot(true);
    _wake.setTimerType(Qt::PreciseTimer);
}

std::int64_t PacedSender::sentAtNs(std::int64_t ptsUs) const
{
    const std::int64_t frame = ptsUs / _frameUs;
    if (frame < 0 || frame >= std::int64_t(_sentNs.size()) || frame * _frameUs != ptsUs)
        return -1;
    return _sentNs[std::size_t(frame)];
}

void PacedSender::waitUntil(Clock::time_point due)
{
    // Blocks for events only while a timer is set to end the wait: the last
    // millisecond is spun, since a timer may fire a little early.
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        if (left.count() < 2)
            break;
        if (!_wake.isActive())
            _wake.start(int(left.count() - 1));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    _wake.stop();
    while (Clock::now() < due)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PacedSender::run(std::chrono::microseconds duration, const std::function<void()> &between)
{
    if (!_started) {
        _start = Clock::now();
        _started = true;
        // As a phone's encoder emits them: its parameter sets ahead of the first picture.
        if (!_options.parameterSets.empty())
            _phone.send(test::plm3::h264Config, bytesOf(_options.parameterSets), 0, 0);
    }
    const auto end = Clock::now() + duration;
    const double audioFrameUs = 1024.0 * 1e6 / _options.audioSampleRate;
    while (true) {
        const auto videoDue = _start + std::chrono::microseconds(_nextFrame * _frameUs);
        const bool audioLeft = _nextAudio < _options.audio.size();
        const auto audioDue = _start + std::chrono::microseconds(std::int64_t(double(_nextAudio) * audioFrameUs));
        const auto due = audioLeft ? std::min(videoDue, audioDue) : videoDue;
        if (due >= end)
            break;
        waitUntil(due);

        if (audioLeft && audioDue <= videoDue) {
            _phone.send(test::plm3::aacAccessUnit, bytesOf(_options.audio[_nextAudio]), 0,
                        std::int64_t(double(_nextAudio) * audioFrameUs));
            ++_nextAudio;
            ++_audioSent;
        } else {
            const test::ByteVector &unit = _options.video[_nextUnit];
            const auto sent = Clock::now();
            _phone.send(test::plm3::h264AccessUnit, bytesOf(unit), test::hasNalType(unit, 5) ? 1 : 0,
                        _nextFrame * _frameUs);
            _sentNs.push_back(steadyNs(sent));
            _nextUnit = (_nextUnit + 1) % _options.video.size();
            ++_nextFrame;
            ++_videoSent;
            if (_receiverStopped)
                ++_videoSentStopped;
        }
        if (between)
            between();
    }
}

} // namespace palimo::bench
