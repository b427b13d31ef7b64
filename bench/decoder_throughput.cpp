// Throughput and latency of the live video path through the decoder channel.
// Prints figures; never fails on speed.

#include "bench/support/phone_stream.h"
#include "bench/support/process_figures.h"
#include "bench/support/reference_players.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/h264_frame_texture.h"
#include "runner/video/h264_video_toolbox_decoder.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <time.h>

using namespace palimo;
using Clock = std::chrono::steady_clock;
using test::ByteVector;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory since the last `resetPeakMemory`, in MiB.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const auto &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Watches a texture from its own thread and notes when each frame (by its
// pts) first appears there.
class TextureWatcher {
public:
    TextureWatcher(std::shared_ptr<engine::TextureSource> source, std::chrono::microseconds interval)
        : _source(std::move(source)), _interval(interval)
    {
        _thread = std::thread([this] { _run(); });
    }
    ~TextureWatcher() { stop(); }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    std::map<std::int64_t, Clock::time_point> seen()
    {
        std::lock_guard guard(_lock);
        return _seen;
    }
    double cpuSeconds() const { return _cpu.load(); }

private:
    void _run()
    {
        const double start = bench::callingThreadCpuSeconds();
        std::int64_t last = INT64_MIN;
        while (!_stop) {
            auto frame = std::dynamic_pointer_cast<const runner::AvFramePixelBuffer>(_source->copyPixelBuffer());
            if (frame && frame->frame().pts != last) {
                last = frame->frame().pts;
                std::lock_guard guard(_lock);
                _seen.emplace(last, Clock::now());
            }
            std::this_thread::sleep_for(_interval);
        }
        _cpu = bench::callingThreadCpuSeconds() - start;
    }

    std::shared_ptr<engine::TextureSource> _source;
    const std::chrono::microseconds _interval;
    std::atomic<bool> _stop{false};
    std::atomic<double> _cpu{0};
    std::mutex _lock;
    std::map<std::int64_t, Clock::time_point> _seen;
    std::thread _thread;
};

// App's end of the decoder channel, with the decoder behind it.
struct Channel {
    engine::Engine engine;
    std::shared_ptr<runner::MediaDecoderPlugin> plugin =
        runner::MediaDecoderPlugin::registerWith(engine.registrarFor("MediaDecoderPlugin"));
    engine::MethodChannel channel{engine.appMessenger(), engine::channels::kMediaDecoder};
    std::int64_t textureId = 0;
    int inFlight = 0; // calls sent whose reply has not arrived

    Channel()
    {
        bool done = false;
        channel.invokeMethod("create").then([&](const engine::MethodResult &r) {
            textureId = r.value.asInt();
            done = true;
        });
        test::waitUntil([&] { return done; });
    }
    ~Channel()
    {
        bool done = false;
        channel.invokeMethod("dispose").then([&](const engine::MethodResult &) { done = true; });
        test::waitUntil([&] { return done; });
    }
    void decodeVideo(const ByteVector &unit, std::int64_t ptsUs)
    {
        ++inFlight;
        channel.invokeMethod("decodeVideo", engine::ValueMap{{"data", engine::Bytes(unit)}, {"ptsUs", ptsUs}})
            .then([this](const engine::MethodResult &) { --inFlight; });
    }
    int backlog() const { return plugin->videoDecoder()->pendingAccessUnits() + inFlight; }
    std::shared_ptr<engine::TextureSource> texture() { return engine.textures().source(textureId); }
    std::uint64_t presented()
    {
        return std::dynamic_pointer_cast<runner::H264FrameTexture>(texture())->presentedCount();
    }
    std::uint64_t refused() const { return plugin->videoDecoder()->refusedAccessUnits(); }
    std::uint64_t late() const { return plugin->videoDecoder()->latePictures(); }
};

// Presentation times that take the clock's deliberate delay out: every
// later frame is due `lead` before its send time plus the first frame's
// latency (the first frame alone carries the 0.1 s head start), so a frame
// is presented as soon as it is decoded unless it is more than
// 100 ms - lead later than the first one.
std::int64_t livePts(std::size_t index, Clock::time_point start, Clock::time_point sent, std::chrono::microseconds lead)
{
    if (index == 0)
        return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(sent - start - lead).count() - 100'000;
}

double ffmpegSeconds(const QString &clip, const QString &threads)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-threads", threads, "-i", clip, "-f", "null", "-"});
    ffmpeg.waitForFinished(600'000);
    return timer.nsecsElapsed() / 1e9;
}

struct Throughput {
    double fps = 0;
    std::size_t presented = 0;
    double peakMiB = 0;
};

Throughput channelThroughput(const std::vector<ByteVector> &units)
{
    resetPeakMemory();
    Channel channel;
    // Coarse polling: the run only needs its end, and a watcher waking every
    // few microseconds would take time slices from the decoder's threads.
    TextureWatcher watcher(channel.texture(), std::chrono::microseconds(2000));
    const auto start = Clock::now();
    for (std::size_t i = 0; i < units.size(); ++i) {
        // As fast as the backlog gate accepts: never a seventh pending unit.
        // Waiting for room must not take a core from the decoder's threads.
        while (channel.backlog() >= runner::H264VideoToolboxDecoder::kMaxPendingAccessUnits) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Each frame is due when it is decoded (an 80 ms lead over the first
        // frame's latency), so it goes to the texture at once instead of
        // waiting for a deadline.
        channel.decodeVideo(units[i], livePts(i, start, Clock::now(), std::chrono::milliseconds(80)));
        QCoreApplication::sendPostedEvents();
    }
    test::waitUntil([&] { return channel.backlog() == 0; }, std::chrono::seconds(60));
    const auto drained = Clock::now();
    test::spinFor(std::chrono::milliseconds(200));
    watcher.stop();
    const auto seen = watcher.seen();
    Throughput result;
    result.presented = channel.presented();
    result.peakMiB = peakMemoryMiB();
    // The run ends when the decode queue ran dry and the session handed out
    // its last pictures (whichever reached the texture last).
    auto end = drained;
    if (!seen.empty())
        end = std::max(end, seen.rbegin()->second);
    result.fps = units.size() / std::chrono::duration<double>(end - start).count();
    return result;
}

double directThroughput(const std::vector<ByteVector> &units, int threads)
{
    engine::TextureRegistry registry;
    auto texture = std::make_shared<runner::H264FrameTexture>();
    auto clock = std::make_shared<runner::MediaPlaybackClock>(0.1);
    auto decoder = std::make_shared<runner::H264VideoToolboxDecoder>(
        texture, registry, registry.registerTexture(texture), clock, [](const engine::ValueMap &) {},
        runner::H264DecompressionSession::Options{threads, 2});
    const auto start = Clock::now();
    for (std::size_t i = 0; i < units.size(); ++i) {
        while (decoder->pendingAccessUnits() >= runner::H264VideoToolboxDecoder::kMaxPendingAccessUnits)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        decoder->enqueue(engine::Bytes(units[i]), static_cast<std::int64_t>(i));
    }
    while (decoder->pendingAccessUnits() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The disposal ends the session after it decoded what it still holds;
    // the decoder goes once that has run.
    std::weak_ptr<runner::H264VideoToolboxDecoder> gone = decoder;
    decoder->dispose();
    decoder.reset();
    while (!gone.expired())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return units.size() / secondsSince(start);
}

struct Percentiles {
    double median = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> values)
{
    Percentiles p;
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    p.median = values[values.size() / 2];
    p.p99 = values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * 0.99))];
    p.max = values.back();
    return p;
}

// Units sent at the stream's pace with the stream's own times, as a phone
// sends them, to a decoder made for the run. The clock keeps its 0.1 s head
// start; what the first frame's start adds on top of it, every later frame
// inherits. `parameterSets`, when given, go first as their own packet.
void realTime(const std::vector<ByteVector> &units, double fps, const char *label, const ByteVector &parameterSets = {})
{
    resetPeakMemory();
    Channel channel;
    TextureWatcher watcher(channel.texture(), std::chrono::microseconds(50));
    std::vector<Clock::time_point> sent(units.size());
    std::vector<std::int64_t> pts(units.size());
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now();
    if (!parameterSets.empty()) {
        channel.decodeVideo(parameterSets, 0);
        QCoreApplication::sendPostedEvents();
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto due = start + interval * static_cast<long>(i);
        while (Clock::now() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const auto left = due - Clock::now();
            if (left > std::chrono::microseconds(1500))
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
        sent[i] = Clock::now();
        pts[i] = static_cast<std::int64_t>(std::llround(i * 1e6 / fps));
        channel.decodeVideo(units[i], pts[i]);
        QCoreApplication::sendPostedEvents();
    }
    test::waitUntil([&] { return channel.backlog() == 0; }, std::chrono::seconds(30));
    test::spinFor(std::chrono::milliseconds(300));
    const double wall = secondsSince(start);
    const double cpu = processCpuSeconds() - cpuBefore;
    watcher.stop();

    const auto seen = watcher.seen();
    std::vector<double> latencies;
    QStringList unseenEarly; // of the first 30 frames, those the watcher never saw
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto it = seen.find(pts[i]);
        if (it != seen.end())
            latencies.push_back(std::chrono::duration<double, std::milli>(it->second - sent[i]).count() - 100.0);
        else if (i < 30)
            unseenEarly << QString::number(i);
    }
    const auto p = percentiles(latencies);
    const double videoSeconds = units.size() / fps;
    std::printf("  %s at %.0f fps: %llu of %zu frames reached the texture, %llu refused by the gate, %llu dropped "
                "late, peak memory %.0f MiB\n",
                label, fps, static_cast<unsigned long long>(channel.presented()), units.size(),
                static_cast<unsigned long long>(channel.refused()), static_cast<unsigned long long>(channel.late()),
                peakMemoryMiB());
    std::printf("  of the first 30 frames, not seen on the texture (a frame replaced within 50 us is not): %s\n",
                unseenEarly.isEmpty() ? "none" : qPrintable(unseenEarly.join(' ')));
    std::printf("  send -> texture latency less the 0.1 s head start: median %.2f ms, p99 %.2f ms, max %.2f ms   "
                "(goal: median < 12)\n",
                p.median, p.p99, p.max);
    std::printf(
        "  CPU: %.3f s per second of video (%.0f%% of one core; watcher thread's %.3f s left out, wall %.1f s)\n",
        (cpu - watcher.cpuSeconds()) / videoSeconds, 100 * (cpu - watcher.cpuSeconds()) / videoSeconds,
        watcher.cpuSeconds(), wall);
}

// A phone's stream into a fresh decoder, live: parameter sets first as their
// own packet, then access units without them.
void phoneLive(test::MediaFixtures &fixtures, const bench::PhoneStreamOptions &options, const char *label)
{
    const QString clip = bench::phoneClip(fixtures, options);
    const bench::PhoneStream stream = bench::phoneStream(clip);
    const double videoSeconds = double(stream.units.size()) / options.rate;
    const bench::ToolDecode one = bench::ffmpegDecode(clip, 1, videoSeconds, {});
    const bench::ToolDecode threaded = bench::ffmpegDecode(clip, std::nullopt, videoSeconds, {});
    std::printf("\nphone-like %s stream, %dx%d at %d fps and %d Mbit/s, %zu access units, %s range (ffmpeg -threads 1 "
                "decoding it: %.3f s of CPU per second of video)\n",
                label, options.width, options.height, options.rate, options.megabitsPerSecond, stream.units.size(),
                options.fullRange ? "full" : "video", one.cpuShare);
    std::printf("  ffmpeg flat out, as a share of real time: -threads 1 CPU %.0f %%, wall %.0f %%; default threads CPU "
                "%.0f %%, wall %.0f %%%s\n",
                100 * one.cpuShare, 100 * one.wallShare, 100 * threaded.cpuShare, 100 * threaded.wallShare,
                one.ok && threaded.ok ? "" : " (ffmpeg failed)");
    realTime(stream.units, options.rate, "live from a fresh decoder", stream.parameterSets);
}

void runStream(test::MediaFixtures &fixtures, const char *label, const QString &clip)
{
    const auto units = test::splitAccessUnits(test::readFile(clip));
    std::printf("\n%s: %zu access units, 1920x1080\n", label, units.size());

    const double ffmpeg1 = units.size() / ffmpegSeconds(clip, "1");
    const double ffmpegAuto = units.size() / ffmpegSeconds(clip, "0");
    const auto channel = channelThroughput(units);
    const double direct1 = directThroughput(units, 1);
    const double directAuto = directThroughput(units, 0);
    std::printf("  ffmpeg -threads 1 -f null:           %8.1f fps\n", ffmpeg1);
    std::printf("  ffmpeg -threads auto -f null:        %8.1f fps\n", ffmpegAuto);
    std::printf("  decodeVideo channel (slice threads): %8.1f fps  ratio to ffmpeg -threads 1: %.2f  (%zu of %zu "
                "frames reached the texture, peak memory %.0f MiB)\n",
                channel.fps, channel.fps / ffmpeg1, channel.presented, units.size(), channel.peakMiB);
    std::printf("  decoder alone, 1 thread:             %8.1f fps  ratio: %.2f\n", direct1, direct1 / ffmpeg1);
    std::printf("  decoder alone, slice threads:        %8.1f fps  ratio: %.2f\n", directAuto, directAuto / ffmpeg1);
    realTime(units, 60, "live");
    (void)fixtures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    test::MediaFixtures fixtures;
    std::printf("H.264 decoding through palimo_desk/media_decoder (%d frames at 60 fps, %u cores)\n", frames,
                std::thread::hardware_concurrency());

    runStream(fixtures, "zero-latency stream (sliced threads, several slices per picture)",
              fixtures.h264Clip(1920, 1080, frames, 60, 60));

    const QString single = fixtures.path("single_slice.h264");
    test::runFfmpeg({"-f",           "lavfi",
                     "-i",           "testsrc2=size=1920x1080:rate=60",
                     "-frames:v",    QString::number(frames),
                     "-c:v",         "libx264",
                     "-profile:v",   "high",
                     "-pix_fmt",     "yuv420p",
                     "-tune",        "zerolatency",
                     "-bf",          "0",
                     "-g",           "60",
                     "-x264-params", "sliced-threads=0:slices=1",
                     "-bsf:v",       "h264_mp4toannexb",
                     "-f",           "h264",
                     single});
    runStream(fixtures, "single-slice stream (one slice per picture, as phone encoders commonly send)", single);

    // The last two need more than one core: a tall phone's screen at 60 fps
    // and 4K at 30 fps (the same length of video as the others).
    for (const bench::PhoneStreamOptions &options :
         {bench::PhoneStreamOptions{1920, 1080, frames, 60, false, 10},
          bench::PhoneStreamOptions{1080, 2400, frames, 60, false, 10},
          bench::PhoneStreamOptions{1080, 2400, frames, 60, true, 10},
          bench::PhoneStreamOptions{1440, 3200, frames, 60, false, 20},
          bench::PhoneStreamOptions{3840, 2160, std::max(1, frames / 2), 30, false, 20}})
        phoneLive(fixtures, options, "noisy High-profile");

    // More than one core can decode in time: memory must stay bounded, the
    // gate must drop to the next IDR instead of frames piling up.
    const auto uhd = test::splitAccessUnits(test::readFile(fixtures.h264Clip(3840, 2160, 120, 60, 60)));
    std::printf("\nsaturated: %zu access units of a 3840x2160 stream at 60 fps\n", uhd.size());
    realTime(uhd, 60, "4K live");
    return 0;
}
