#include "paced_sender.h"

#include <QCoreApplication>

#include <algorithm>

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

bool isKeyFrameRequest(const test::Plm3Packet &packet)
{
    // The JSON form of the control packet; the two-byte form says whether playback is active.
    if (packet.type != test::plm3::receiverControl || !packet.payload.startsWith('{'))
        return false;
    try {
        const auto command = packet.json();
        return command.value("command", std::string()) == "requestIdr";
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

PacedSender::PacedSender(test::Plm3Peer &phone, Options options)
    : _phone(phone), _options(std::move(options)), _frameUs(1'000'000 / _options.framesPerSecond)
{
    _wake.setSingleShot(true);
    _wake.setTimerType(Qt::PreciseTimer);
}

std::int64_t PacedSender::gapAfterUs(std::int64_t unit) const
{
    return _options.videoGapUs ? std::max<std::int64_t>(1, _options.videoGapUs(unit)) : _frameUs;
}

std::vector<std::int64_t> PacedSender::videoTimesUs(const Options &options, std::int64_t durationUs)
{
    const std::int64_t frameUs = 1'000'000 / options.framesPerSecond;
    std::vector<std::int64_t> times;
    for (std::int64_t at = 0, unit = 0; at < durationUs; ++unit) {
        times.push_back(at);
        at += options.videoGapUs ? std::max<std::int64_t>(1, options.videoGapUs(unit)) : frameUs;
    }
    return times;
}

std::int64_t PacedSender::sentAtNs(std::int64_t ptsUs) const
{
    const auto at = std::lower_bound(_sent.begin(), _sent.end(), ptsUs,
                                     [](const SentUnit &sent, std::int64_t pts) { return sent.ptsUs < pts; });
    return at != _sent.end() && at->ptsUs == ptsUs ? at->sentNs : -1;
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

void PacedSender::takeReceiverPackets()
{
    if (!_options.answerKeyFrameRequests)
        return;
    while (const auto packet = _phone.nextPacket(std::chrono::milliseconds(0))) {
        if (!isKeyFrameRequest(*packet))
            continue;
        ++_answers.requests;
        ++_answers.unanswered;
        _answers.requestNs.push_back(steadyNs(Clock::now()));
    }
}

void PacedSender::run(std::chrono::microseconds duration, const std::function<void()> &between)
{
    // The first call's duration counts from the stream's start, so that it
    // holds just the units of its first `duration`.
    const auto end = (_started ? Clock::now() : (_start = Clock::now())) + duration;
    if (!_started) {
        _started = true;
        // As a phone's encoder emits them: its parameter sets ahead of the first picture.
        if (!_options.parameterSets.empty())
            _phone.send(test::plm3::h264Config, bytesOf(_options.parameterSets), 0, 0);
    }
    const double audioFrameUs = 1024.0 * 1e6 / _options.audioSampleRate;
    while (true) {
        const auto videoDue = _start + std::chrono::microseconds(_nextVideoUs);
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
            takeReceiverPackets();
            // The picture the encoder makes next is an IDR. Right after an
            // IDR it waits one picture: two IDRs in a row must differ in
            // their idr_pic_id, and the clip's first may be the one just sent.
            const bool afterKeyFrame = !_sent.empty() && test::hasNalType(_options.video[_sent.back().unit], 5);
            if (_answers.unanswered > 0 && test::hasNalType(_options.video[_nextUnit], 5)) {
                _answers.dueAnyway += _answers.unanswered;
                _answers.unanswered = 0;
            } else if (_answers.unanswered > 0 && !afterKeyFrame) {
                ++_answers.forced;
                _answers.unanswered = 0;
                _nextUnit = 0;
            }
            const test::ByteVector &unit = _options.video[_nextUnit];
            const auto sent = Clock::now();
            _phone.send(test::plm3::h264AccessUnit, bytesOf(unit), test::hasNalType(unit, 5) ? 1 : 0, _nextVideoUs);
            _latestSendMs = std::max(_latestSendMs, std::chrono::duration<double, std::milli>(sent - videoDue).count());
            _sent.push_back({_nextUnit, _nextVideoUs, steadyNs(sent)});
            _nextUnit = (_nextUnit + 1) % _options.video.size();
            _nextVideoUs += gapAfterUs(_videoSent);
            ++_videoSent;
            if (_receiverStopped)
                ++_videoSentStopped;
        }
        if (between)
            between();
    }
}

} // namespace palimo::bench
