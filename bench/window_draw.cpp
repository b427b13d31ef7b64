// The live video through the real window: a 1080p60 clip decoded by the
// decoder plugin and drawn by App's video view, beside decoding alone.
// Prints figures; never fails on speed.

#include "app/ui/video/video_frame_feed.h"
#include "app/ui/video/video_view.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace palimo;
using Clock = std::chrono::steady_clock;
using test::ByteVector;

namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(16667);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RunFigures {
    double cpuPerVideoSecond = 0;
    std::uint64_t notices = 0;
    std::uint64_t drawn = 0;
    std::vector<double> latencyMs;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * (values.size() - 1) + 0.5))];
}

// Streams `units` at 60 fps in real time through the decoder channel; with
// `draw` a 1280 x 720 window shows the texture.
RunFigures run(const std::vector<ByteVector> &units, bool draw)
{
    engine::Engine engine;
    auto plugin = runner::MediaDecoderPlugin::registerWith(engine.registrarFor("MediaDecoderPlugin"));
    engine::MethodChannel channel{engine.appMessenger(), engine::channels::kMediaDecoder};
    std::int64_t textureId = 0;
    bool created = false;
    channel.invokeMethod("create").then([&](const engine::MethodResult &r) {
        textureId = r.value.asInt();
        created = true;
    });
    test::waitUntil([&] { return created; });

    RunFigures figures;
    QObject::connect(&engine.textures(), &engine::TextureRegistry::frameAvailable,
                     [&](qint64 id) { figures.notices += id == textureId ? 1 : 0; });
    std::unique_ptr<app::VideoView> view;
    if (draw) {
        view = std::make_unique<app::VideoView>(engine.textures());
        view->resize(1280, 720);
        view->show();
        test::waitUntil([&] { return view->isVisible(); });
        view->setFrame(textureId, QSize(1920, 1080));
        view->feed().setDrawObserver([&](Clock::duration latency) {
            figures.latencyMs.push_back(std::chrono::duration<double, std::milli>(latency).count());
        });
        test::spinFor(std::chrono::milliseconds(300));
    }

    const double cpuStart = processCpuSeconds();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto due = start + i * kFrameInterval;
        while (Clock::now() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        channel.invokeMethod("decodeVideo", engine::ValueMap{{"data", engine::Bytes(units[i])},
                                                             {"ptsUs", std::int64_t(i) * kFrameInterval.count()}});
    }
    // Let the last frames reach the texture and the screen.
    test::spinFor(std::chrono::milliseconds(400));
    figures.cpuPerVideoSecond =
        (processCpuSeconds() - cpuStart) / std::chrono::duration<double>(units.size() * kFrameInterval).count();
    if (view)
        figures.drawn = view->feed().framesDrawn();
    view.reset();
    bool disposed = false;
    channel.invokeMethod("dispose").then([&](const engine::MethodResult &) { disposed = true; });
    test::waitUntil([&] { return disposed; });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    test::MediaFixtures fixtures;
    const std::vector<ByteVector> units =
        test::splitAccessUnits(test::readFile(fixtures.h264Clip(1920, 1080, frames, 60, 60)));
    std::printf("1080p60 through the window (%zu frames, platform %s, OpenGL %s)\n", units.size(),
                qPrintable(QGuiApplication::platformName()), app::VideoView::openGlAvailable() ? "yes" : "no");

    const RunFigures alone = run(units, false);
    const RunFigures drawn = run(units, true);
    const double skipped = drawn.notices ? 100.0 * (1.0 - double(drawn.drawn) / double(drawn.notices)) : 0;
    std::printf("  frames handed (texture notices): %llu, drawn: %llu, skipped: %.2f %% (goal: at most 1 %%)\n",
                (unsigned long long)drawn.notices, (unsigned long long)drawn.drawn, skipped);
    std::printf("  notice to end of draw: median %.2f ms, 99th percentile %.2f ms over %zu draws "
                "(goal: under 8 ms and 16 ms)\n",
                percentile(drawn.latencyMs, 0.5), percentile(drawn.latencyMs, 0.99), drawn.latencyMs.size());
    std::printf("  CPU per second of video: decoding %.3f s, decoding and drawing %.3f s, ratio %.2f "
                "(goal: at most 1.5)\n",
                alone.cpuPerVideoSecond, drawn.cpuPerVideoSecond,
                alone.cpuPerVideoSecond > 0 ? drawn.cpuPerVideoSecond / alone.cpuPerVideoSecond : 0);
    return 0;
}
