#pragma once

#include "runner/audio/pcm_buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palimo::runner {

class AudioPlayerNode;

/// The audio engine: one player node connected to the default output device
/// through SDL2 audio, as 32-bit float samples at the stream's rate and
/// channel count.
///
/// Threads: used from one owner thread (the audio player's queue). The device
/// pulls samples from the node on SDL's audio thread. SDL's audio subsystem is
/// initialised while the output runs and released when it stops, so that a
/// later start sees the environment of that moment (the tests' disk driver).
class AudioOutput {
public:
    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    /// Connects `node` (in place of any earlier one) with `format`. Stops the
    /// output first when it runs.
    void connect(std::shared_ptr<AudioPlayerNode> node, PcmFormat format);
    void disconnect();
    bool isConnected() const { return _node != nullptr; }

    /// Opens the default device in the connected format and starts pulling
    /// from the node. Returns SDL's error text when the output cannot start;
    /// nothing when it runs (or already ran).
    std::optional<std::string> start();
    /// Closes the device. Nothing scheduled on the node is touched.
    void stop();
    bool isRunning() const { return _device != 0; }

private:
    std::shared_ptr<AudioPlayerNode> _node;
    PcmFormat _format;
    std::uint32_t _device = 0; // SDL_AudioDeviceID; 0 while stopped
};

} // namespace palimo::runner
