#include "runner/audio/audio_output.h"

#include "runner/audio/audio_player_node.h"

#include <SDL.h>

#include <mutex>

namespace palimo::runner {

namespace {

// SDL's audio subsystem is process-wide; its set-up and tear-down are not
// safe from two threads at once, and each player runs on its own queue.
std::mutex &sdlAudioLock()
{
    static std::mutex lock;
    return lock;
}

// About 20 ms per device period, as a power of two.
Uint16 periodFrames(int sampleRate)
{
    Uint16 frames = 256;
    while (frames < 4096 && frames * 50 < sampleRate)
        frames = static_cast<Uint16>(frames * 2);
    return frames;
}

} // namespace

AudioOutput::~AudioOutput()
{
    stop();
}

void AudioOutput::connect(std::shared_ptr<AudioPlayerNode> node, PcmFormat format)
{
    stop();
    _node = std::move(node);
    _format = format;
    if (_node)
        _node->setSampleRate(format.sampleRate);
}

void AudioOutput::disconnect()
{
    stop();
    _node.reset();
}

std::optional<std::string> AudioOutput::start()
{
    if (_device != 0)
        return std::nullopt;
    if (!_node)
        return std::string("No player node is connected");

    std::lock_guard guard(sdlAudioLock());
    // Left on, SDL would take SIGINT and SIGTERM over and turn them into quit
    // events that nobody reads: the program would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return std::string(SDL_GetError());

    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(_format.sampleRate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(_format.channels);
    wanted.samples = periodFrames(wanted.freq);
    // _node and _format change only while the device is closed.
    wanted.callback = [](void *userdata, Uint8 *stream, int length) {
        auto *output = static_cast<AudioOutput *>(userdata);
        const int channels = static_cast<int>(output->_format.channels);
        const int frames = length / static_cast<int>(sizeof(float)) / channels;
        output->_node->render(reinterpret_cast<float *>(stream), frames, channels);
    };
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return error;
    }
    _device = device;
    SDL_PauseAudioDevice(device, 0);
    return std::nullopt;
}

void AudioOutput::stop()
{
    if (_device == 0)
        return;
    std::lock_guard guard(sdlAudioLock());
    // Returns once the audio thread has left the callback for good.
    SDL_CloseAudioDevice(_device);
    _device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace palimo::runner
