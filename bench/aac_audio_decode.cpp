// Prints what decoding one AAC-LC frame and rendering one device period cost,
// against the real time they stand for.
#include "runner/audio/aac_decoder.h"
#include "runner/audio/audio_player_node.h"
#include "runner/audio/pcm_buffer.h"

#include "tests/support/audio_aac_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

using Clock = std::chrono::steady_clock;
using palimo::runner::AacDecoder;
using palimo::runner::AudioPlayerNode;
using palimo::runner::PcmBuffer;
using palimo::runner::PcmFormat;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const auto stream = palimo::test::makeSineAac(folder.path().toStdString(), 48000, 2, 1000, 10.0);
    if (!stream) {
        std::fprintf(stderr, "the ffmpeg tool could not make the fixture\n");
        return 1;
    }
    auto decoder = AacDecoder::create(stream->audioSpecificConfig, PcmFormat{48000, 2});
    if (!decoder) {
        std::fprintf(stderr, "no AAC decoder\n");
        return 1;
    }

    std::vector<std::shared_ptr<PcmBuffer>> buffers;
    const auto decodeStart = Clock::now();
    for (const auto &frame : stream->frames) {
        auto buffer = PcmBuffer::create(2, 2048);
        std::optional<std::string> error;
        if (!decoder->decode(frame, *buffer, error))
            std::fprintf(stderr, "frame failed: %s\n", error.value_or("unknown error").c_str());
        buffers.push_back(std::move(buffer));
    }
    const double decodeSeconds = std::chrono::duration<double>(Clock::now() - decodeStart).count();
    const double audioSeconds = static_cast<double>(stream->frames.size()) * 1024 / 48000;
    std::printf("decode: %zu frames, %.1f us per frame, %.3f%% of real time\n", stream->frames.size(),
                decodeSeconds * 1e6 / static_cast<double>(stream->frames.size()), 100 * decodeSeconds / audioSeconds);

    AudioPlayerNode node;
    node.setSampleRate(1e9); // no bound: render everything
    node.setVolume(0.5f);
    node.play();
    for (auto &buffer : buffers)
        node.scheduleBuffer(buffer);
    std::vector<float> period(1024 * 2);
    const int periods = static_cast<int>(stream->frames.size());
    const auto renderStart = Clock::now();
    for (int i = 0; i < periods; ++i)
        node.render(period.data(), 1024, 2);
    const double renderSeconds = std::chrono::duration<double>(Clock::now() - renderStart).count();
    std::printf("render: %.2f us per 1024-frame period, %.4f%% of real time\n", renderSeconds * 1e6 / periods,
                100 * renderSeconds / audioSeconds);
    return 0;
}
