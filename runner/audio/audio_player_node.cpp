#include "runner/audio/audio_player_node.h"

#include <algorithm>
#include <cstring>

namespace palimo::runner {

namespace {

double secondsOf(AudioPlayerNode::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

AudioPlayerNode::AudioPlayerNode(std::function<Clock::time_point()> now) : _now(std::move(now)) {}

void AudioPlayerNode::setSampleRate(double sampleRate)
{
    std::lock_guard guard(_lock);
    if (sampleRate > 0)
        _sampleRate = sampleRate;
    _maxQueuedFrames = std::max<std::int64_t>(1, static_cast<std::int64_t>(sampleRate * kMaxQueuedSeconds));
}

void AudioPlayerNode::scheduleBuffer(std::shared_ptr<const PcmBuffer> buffer)
{
    if (!buffer || buffer->frameLength() <= 0)
        return;
    // Buffers dropped here are released outside the lock.
    std::deque<std::shared_ptr<const PcmBuffer>> dropped;
    {
        std::lock_guard guard(_lock);
        _queuedFrames += buffer->frameLength();
        if (_playing)
            _scheduledSincePlay += buffer->frameLength();
        _scheduled.push_back(std::move(buffer));
        while (_queuedFrames > _maxQueuedFrames && _scheduled.size() > 1) {
            _queuedFrames -= _scheduled.front()->frameLength() - _readOffset;
            _readOffset = 0;
            dropped.push_back(std::move(_scheduled.front()));
            _scheduled.pop_front();
        }
    }
}

void AudioPlayerNode::play()
{
    const Clock::time_point now = _now();
    std::lock_guard guard(_lock);
    if (_playing)
        return;
    _playing = true;
    _playAt = now;
    _firstRenderAt.reset();
    _scheduledSincePlay = 0;
    _takenFrames = 0;
    _drySilentFrames = 0;
    _account = {};
}

void AudioPlayerNode::stop()
{
    std::deque<std::shared_ptr<const PcmBuffer>> dropped;
    std::lock_guard guard(_lock);
    _playing = false;
    dropped.swap(_scheduled);
    _readOffset = 0;
    _queuedFrames = 0;
}

bool AudioPlayerNode::isPlaying() const
{
    std::lock_guard guard(_lock);
    return _playing;
}

std::int64_t AudioPlayerNode::queuedFrames() const
{
    std::lock_guard guard(_lock);
    return _queuedFrames;
}

AudioPlayerNode::PlayAccount AudioPlayerNode::account() const
{
    std::lock_guard guard(_lock);
    return _account;
}

void AudioPlayerNode::_keepAccount(int frames, int written)
{
    const Clock::time_point now = _now();
    if (!_firstRenderAt)
        _firstRenderAt = now;
    if (written > 0 && _drySilentFrames > 0) {
        // Sound came again: the silence before it was a gap.
        const double silent = static_cast<double>(_drySilentFrames) / _sampleRate;
        ++_account.drySpells;
        if (_dryWhileLate) {
            ++_account.lateSpells;
            if (silent >= kAudibleGapSeconds)
                ++_account.lateGaps;
        }
        _account.silentSeconds += silent;
        _account.longestDrySeconds = std::max(_account.longestDrySeconds, silent);
        _account.mostLateSeconds = std::max(_account.mostLateSeconds, _dryLateSeconds);
        _drySilentFrames = 0;
    }
    if (written < frames) {
        if (_drySilentFrames == 0) {
            // Both measured against the same clock: how far the scheduled
            // sound is behind it (it comes in whole buffers, so up to one
            // buffer on time) and how far the output has run ahead of it.
            const double late = secondsOf(now - _playAt) - static_cast<double>(_scheduledSincePlay) / _sampleRate;
            const double ahead = static_cast<double>(_takenFrames) / _sampleRate - secondsOf(now - *_firstRenderAt);
            _dryWhileLate = late > ahead;
            _dryLateSeconds = late;
        }
        _drySilentFrames += frames - written;
    }
    _account.playedSeconds = secondsOf(now - *_firstRenderAt);
    _account.takenSeconds = static_cast<double>(_takenFrames) / _sampleRate;
    _takenFrames += frames;
}

void AudioPlayerNode::render(float *out, int frames, int channels)
{
    const float gain = _volume.load();
    int written = 0;
    // Finished buffers are released after the lock is let go.
    std::shared_ptr<const PcmBuffer> finished[4];
    int finishedCount = 0;
    {
        std::lock_guard guard(_lock);
        while (_playing && written < frames && !_scheduled.empty()) {
            const PcmBuffer &buffer = *_scheduled.front();
            const auto available = buffer.frameLength() - _readOffset;
            const int count = static_cast<int>(std::min<std::int64_t>(available, frames - written));
            const auto sourceChannels = static_cast<int>(buffer.channels());
            for (int c = 0; c < channels; ++c) {
                const float *source = buffer.channel(static_cast<std::uint32_t>(std::min(c, sourceChannels - 1)));
                source += _readOffset;
                float *target = out + static_cast<std::ptrdiff_t>(written) * channels + c;
                for (int f = 0; f < count; ++f)
                    target[static_cast<std::ptrdiff_t>(f) * channels] = source[f] * gain;
            }
            written += count;
            _readOffset += count;
            _queuedFrames -= count;
            if (_readOffset >= buffer.frameLength()) {
                if (finishedCount < 4)
                    finished[finishedCount++] = std::move(_scheduled.front());
                _scheduled.pop_front();
                _readOffset = 0;
            }
        }
        if (_playing)
            _keepAccount(frames, written);
    }
    if (written < frames)
        std::memset(out + static_cast<std::ptrdiff_t>(written) * channels, 0,
                    static_cast<std::size_t>(frames - written) * static_cast<std::size_t>(channels) * sizeof(float));
}

} // namespace palimo::runner
