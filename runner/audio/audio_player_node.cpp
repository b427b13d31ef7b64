#include "runner/audio/audio_player_node.h"

#include <algorithm>
#include <cstring>

namespace palimo::runner {

void AudioPlayerNode::setSampleRate(double sampleRate)
{
    std::lock_guard guard(_lock);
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
    std::lock_guard guard(_lock);
    _playing = true;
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
    }
    if (written < frames)
        std::memset(out + static_cast<std::ptrdiff_t>(written) * channels, 0,
                    static_cast<std::size_t>(frames - written) * static_cast<std::size_t>(channels) * sizeof(float));
}

} // namespace palimo::runner
