// Recording a 1080p60 stream with audio through the recorder channel, beside
// ffmpeg's own stream copy into MP4 on the same input, and how long the main
// thread is busy per video frame meanwhile. Prints figures; never fails on speed.

#include "bench/support/process_figures.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "tests/support/audio_aac_fixture.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/recorder_channel_app.h"
#include "tests/support/recorder_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include <time.h>

using namespace palimo;
using Clock = std::chrono::steady_clock;
using test::ByteVector;

namespace {

constexpr int kFrames = 600;
constexpr std::int64_t kVideoStepUs = 16'667;
constexpr std::int64_t kAudioStepUs = 21'333;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void writeAdts(const QString &path, const test::AacStream &aac)
{
    // Rate index 3 = 48 kHz; profile AAC-LC; the channel count from the stream.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const ByteVector &frame : aac.frames) {
        const std::size_t length = frame.size() + 7;
        const unsigned char header[7] = {0xFF,
                                         0xF1,
                                         static_cast<unsigned char>((1 << 6) | (3 << 2) | ((aac.channels >> 2) & 1)),
                                         static_cast<unsigned char>(((aac.channels & 3) << 6) | (length >> 11)),
                                         static_cast<unsigned char>((length >> 3) & 0xFF),
                                         static_cast<unsigned char>(((length & 7) << 5) | 0x1F),
                                         0xFC};
        file.write(reinterpret_cast<const char *>(header), 7);
        file.write(reinterpret_cast<const char *>(frame.data()), static_cast<qint64>(frame.size()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    test::MediaFixtures fixtures;
    std::printf("making %d frames of 1080p60 H.264 and 10 s of 48 kHz stereo AAC...\n", kFrames);
    const QString clip = fixtures.h264Clip(1920, 1080, kFrames, 60, 60);
    const std::vector<ByteVector> units = test::splitAccessUnits(test::readFile(clip));
    const auto aac = test::makeSineAac(fixtures.path(QString()).toStdString(), 48000, 2, 440, 10.0);
    if (units.size() != kFrames || !aac) {
        std::fprintf(stderr, "could not make the media\n");
        return 1;
    }
    std::size_t streamBytes = 0;
    for (const auto &unit : units)
        streamBytes += unit.size();

    engine::Engine engine;
    // Frames are sent as fast as the main thread can: without a bound on the
    // queue, so that the file holds every one and the figure is the writer's.
    runner::MediaRecorderOptions unbounded;
    unbounded.backlog = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::size_t>::max()};
    auto plugin = runner::MediaRecorderPlugin::registerWith(engine.registrarFor("MediaRecorderPlugin"), unbounded);
    // Time every host call on the main thread by putting a stopwatch around the plugin's handler.
    std::vector<double> handlerSeconds;
    engine::MethodChannel hostChannel(engine.hostMessenger(), engine::channels::kMediaRecorder);
    hostChannel.setMethodCallHandler([&](const engine::MethodCall &call, engine::MethodReply reply) {
        const double before = bench::callingThreadCpuSeconds();
        plugin->handle(call, std::move(reply));
        if (call.method == "appendVideo")
            handlerSeconds.push_back(bench::callingThreadCpuSeconds() - before);
    });
    test::RecorderChannelApp app(engine.appMessenger());

    const std::string output = fixtures.path("bench.mp4").toStdString();
    app.configureAudio(aac->audioSpecificConfig, aac->sampleRate, aac->channels);
    app.startRecording(output);
    app.settle();

    std::vector<double> sendSeconds;
    const double mainCpuBefore = bench::callingThreadCpuSeconds();
    const auto start = Clock::now();
    std::size_t nextAudio = 0;
    for (int i = 0; i < kFrames; ++i) {
        const std::int64_t pts = i * kVideoStepUs;
        const double before = bench::callingThreadCpuSeconds();
        app.appendVideo(units[static_cast<std::size_t>(i)], pts, i % 60 == 0);
        sendSeconds.push_back(bench::callingThreadCpuSeconds() - before);
        while (nextAudio < aac->frames.size() &&
               static_cast<std::int64_t>(nextAudio) * kAudioStepUs < pts + kVideoStepUs) {
            app.appendAudio(aac->frames[nextAudio], static_cast<std::int64_t>(nextAudio) * kAudioStepUs);
            ++nextAudio;
        }
        if (i % 10 == 9)
            test::drainEvents(); // deliver as the live stream would, a few frames per turn
    }
    app.stopRecording();
    if (!app.waitForEvent("finished", 1, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the recording did not finish\n");
        return 1;
    }
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    const double mainCpu = bench::callingThreadCpuSeconds() - mainCpuBefore;

    const QString adts = fixtures.path("bench.aac");
    writeAdts(adts, *aac);
    QElapsedTimer ffmpegTimer;
    ffmpegTimer.start();
    test::runFfmpeg({"-framerate", "60", "-i", clip, "-i", adts, "-map", "0:v", "-map", "1:a", "-c", "copy", "-f",
                     "mp4", fixtures.path("ffmpeg.mp4")});
    const double theirs = ffmpegTimer.nsecsElapsed() / 1e9;

    const QJsonObject probe = test::probeMedia(QString::fromStdString(output));
    const auto video = test::streamsOf(probe, "video");
    const std::size_t packets = video.empty() ? 0 : test::packetsOf(probe, video[0].value("index").toInt()).size();

    std::vector<double> perFrame(sendSeconds.size());
    for (std::size_t i = 0; i < perFrame.size() && i < handlerSeconds.size(); ++i)
        perFrame[i] = sendSeconds[i] + handlerSeconds[i];
    std::printf("stream: %d frames 1920x1080 at 60/s (%.1f MB video), %zu AAC frames\n", kFrames, streamBytes / 1e6,
                nextAudio);
    std::printf("recorder channel: %.3f s (%zu video packets in the file, %.0f frames/s)\n", ours, packets,
                kFrames / ours);
    std::printf("ffmpeg -c copy -f mp4: %.3f s\n", theirs);
    std::printf("ratio ffmpeg/recorder: %.2f (goal: at least 0.8)\n", theirs / ours);
    std::printf("main thread per video frame: median %.4f ms (send %.4f ms + host handler %.4f ms), "
                "all main-thread CPU / frames %.4f ms (goal: median under 0.2 ms)\n",
                median(perFrame) * 1e3, median(sendSeconds) * 1e3, median(handlerSeconds) * 1e3,
                mainCpu / kFrames * 1e3);
    return 0;
}
