// The whole program, end to end: the test phone streams 60 fps over loopback
// TLS into the real palimo_desk, landscape 1080p and a phone's portrait size;
// the program's draw trace says when each frame's draw ended. Prints the time
// from the phone's send to that end (less the playback clock's deliberate
// delay), the frames shown against those sent, and the program's CPU time
// beside ffmpeg decoding the same stream on one thread. Never fails on speed.

#include "bench/support/draw_trace_file.h"
#include "bench/support/paced_decode.h"
#include "bench/support/paced_sender.h"
#include "bench/support/phone_stream.h"
#include "bench/support/process_figures.h"
#include "tests/support/desk/desk_run.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"

#include <QApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace palimo;
using namespace std::chrono_literals;

namespace {

// The program's playback clock holds every picture back by this much.
constexpr double kBufferDelayMs = 100.0;

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString();
}

struct Size {
    int width;
    int height;
    const char *name;
};

// What the phone sends: a clip's access units, and its parameter sets as a
// packet of their own ahead of them when they are not inside the units.
struct Stream {
    const char *name;
    QString clip;
    bench::PhoneStream content;
};

Stream testPattern(test::MediaFixtures &fixtures, const Size &size, int frames)
{
    const QString clip = fixtures.h264Clip(size.width, size.height, frames, 60, 60);
    return {"test pattern, parameter sets inside each IDR", clip, {{}, test::splitAccessUnits(test::readFile(clip))}};
}

Stream phoneLike(test::MediaFixtures &fixtures, const Size &size, int frames)
{
    const QString clip = bench::phoneClip(fixtures, {size.width, size.height, frames, 60, false});
    return {"phone-like noisy High profile, parameter sets first as their own packet", clip, bench::phoneStream(clip)};
}

void runSize(const Size &size, const Stream &stream, test::DeskRun &desk, const QString &credential)
{
    const QString &clip = stream.clip;
    const std::vector<test::ByteVector> &units = stream.content.units;
    const double videoSeconds = double(units.size()) / 60.0;

    // ffmpeg first, while no other child of this process can end.
    const double childrenBefore = bench::waitedChildrenCpuSeconds();
    const bool decoded =
        bench::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-threads", "1", "-i", clip, "-f", "null", "-"})
            .has_value();
    const double ffmpegCpu = bench::waitedChildrenCpuSeconds() - childrenBefore;
    const std::optional<double> pacedCpu = bench::pacedDecodeCpuPerSecond(stream.content.parameterSets, units, 60);

    desk.start();
    test::Plm3Peer phone;
    const std::int64_t helloNs = steadyNs();
    desk.connectPhone(phone, QStringLiteral("bench-latency-phone"), credential);

    bench::PacedSender sender(phone, {60, units, {}, 48000, stream.content.parameterSets});
    qint64 unsentMax = 0;
    const double cpuBefore = bench::processCpuSeconds(desk.pid()).value_or(0);
    const auto threadsBefore = bench::threadCpuSeconds(desk.pid());
    sender.run(std::chrono::microseconds(std::int64_t(units.size()) * sender.frameIntervalUs()), [&] {
        unsentMax = std::max(unsentMax, phone.unsentBytes());
        while (!phone.pending().empty())
            phone.nextPacket(0ms);
    });
    // The last picture is due the clock's delay after its send; then it is drawn.
    test::spinFor(std::chrono::milliseconds(int(kBufferDelayMs) + 200));
    const std::int64_t playedNs = steadyNs();
    const double cpuAfter = bench::processCpuSeconds(desk.pid()).value_or(0);
    const auto threadsAfter = bench::threadCpuSeconds(desk.pid());
    const std::optional<QRect> window = desk.windowGeometry();
    // The trace is written every half second.
    test::spinFor(1200ms);
    const bool cleanEnd = desk.closeWindow();

    const auto drawn = bench::readDrawTrace(desk.tracePath());
    std::vector<double> latencyMs;
    std::int64_t unmatched = 0;
    double firstMs = -1;
    for (const auto &[pts, drawnNs] : drawn) {
        const std::int64_t sentNs = sender.sentAtNs(pts);
        if (sentNs < 0) {
            ++unmatched;
            continue;
        }
        const double ms = double(drawnNs - sentNs) / 1e6 - kBufferDelayMs;
        if (firstMs < 0)
            firstMs = ms;
        latencyMs.push_back(ms);
    }
    // How often a new frame reached the screen: the main thread's pace.
    std::vector<std::int64_t> drawTimes;
    for (const auto &entry : drawn)
        drawTimes.push_back(entry.second);
    std::sort(drawTimes.begin(), drawTimes.end());
    std::vector<double> drawGapsMs;
    for (std::size_t i = 1; i < drawTimes.size(); ++i)
        drawGapsMs.push_back(double(drawTimes[i] - drawTimes[i - 1]) / 1e6);
    QString decoderLine;
    for (const QString &line : desk.errorLines()) {
        if (line.contains(QStringLiteral("Video decoder:")))
            decoderLine = line.mid(line.indexOf(QStringLiteral("Video decoder:")) + 15);
    }

    // The first unit's way through the program, from its own log lines.
    const QStringList &log = desk.errorLines();
    const auto arrived = bench::firstUnitMark(log, "arrived on the socket");
    const auto marks = {
        std::pair<const char *, std::optional<std::int64_t>>{"decodeVideo", bench::firstUnitMark(log, "decodeVideo")},
        {"session ready", bench::firstUnitMark(log, "session ready")},
        {"first picture out", bench::firstUnitMark(log, "first picture out of the decoder")},
        {"first draw", drawTimes.empty() ? std::nullopt : std::optional(drawTimes.front())}};
    QString way = QStringLiteral("arrival on the socket");
    for (const auto &[stage, at] : marks) {
        way += QStringLiteral(" -> %1 ").arg(QString::fromLatin1(stage));
        way += arrived && at ? QString::asprintf("%+.2f ms", double(*at - *arrived) / 1e6) : QStringLiteral("(none)");
    }
    // The latency in its two parts: the first picture's way, which the clock
    // keeps in every due time, and each frame's way from its due time to the
    // end of its draw.
    const auto firstOut = bench::firstUnitMark(log, "first picture out of the decoder");
    std::vector<double> afterDueMs;
    if (firstOut) {
        for (const auto &[pts, drawnNs] : drawn)
            afterDueMs.push_back(double(drawnNs - *firstOut - pts * 1000) / 1e6 - kBufferDelayMs);
    }
    const std::int64_t firstSentNs = sender.sentAtNs(0);
    const bench::GapSummary stalls =
        bench::summariseGaps(bench::readHeartbeatGaps(desk.heartbeatPath()), helloNs, playedNs);

    const double deskCpu = (cpuAfter - cpuBefore) / videoSeconds;
    const double ffmpegPerSecond = ffmpegCpu / videoSeconds;
    std::printf("%s %dx%d at 60 fps, %s, %zu frames (%.1f s), window %dx%d\n", size.name, size.width, size.height,
                stream.name, units.size(), videoSeconds, window ? window->width() : 0, window ? window->height() : 0);
    std::printf("  send to end of draw, less the clock's %.0f ms: median %.2f ms, 99th percentile %.2f ms, "
                "min %.2f ms, max %.2f ms, first frame %.2f ms over %zu frames (goal: median under 20 ms, 99th "
                "percentile under 35 ms)\n",
                kBufferDelayMs, bench::percentile(latencyMs, 0.5), bench::percentile(latencyMs, 0.99),
                bench::percentile(latencyMs, 0.0), bench::percentile(latencyMs, 1.0), firstMs, latencyMs.size());
    std::printf("  frames shown %zu of %lld sent (%.2f %%)%s\n", latencyMs.size(), (long long)sender.videoSent(),
                sender.videoSent() ? 100.0 * double(latencyMs.size()) / double(sender.videoSent()) : 0.0,
                unmatched ? qPrintable(QStringLiteral(", %1 drawn pts never sent").arg(unmatched)) : "");
    std::printf("  time between two new frames on screen: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                bench::percentile(drawGapsMs, 0.5), bench::percentile(drawGapsMs, 0.99),
                bench::percentile(drawGapsMs, 1.0));
    std::printf("  first unit's way: %s (the hello %s ms before the arrival)\n", qPrintable(way),
                arrived ? qPrintable(QString::asprintf("%.2f", double(*arrived - helloNs) / 1e6)) : "?");
    if (firstOut && firstSentNs >= 0)
        std::printf("  of the latency: first frame's send to its picture out of the decoder %.2f ms; a frame's due "
                    "time to the end of its draw: median %.2f ms, 99th percentile %.2f ms\n",
                    double(*firstOut - firstSentNs) / 1e6, bench::percentile(afterDueMs, 0.5),
                    bench::percentile(afterDueMs, 0.99));
    std::printf("  main thread from the hello to the end: longest gap between heartbeats %.1f ms (%.0f ms after the "
                "hello), %d gaps over 50 ms (goal: none)\n",
                stalls.longestMs, stalls.longestAtMs, stalls.overLimit);
    std::printf("  the phone's bytes not yet taken by the socket: at most %lld\n", (long long)unsentMax);
    std::printf("  program's account: %s\n", decoderLine.isEmpty() ? "(no decoder line)" : qPrintable(decoderLine));
    std::printf("  CPU per second of video: the whole program %.3f s, ffmpeg -threads 1 decoding %.3f s%s, ratio %.2f, "
                "%.3f s above it (goal: ratio at most 1.5 on the phone-like stream, at most 0.35 s above on any)\n",
                deskCpu, ffmpegPerSecond, decoded ? "" : " (ffmpeg failed)",
                ffmpegPerSecond > 0 ? deskCpu / ffmpegPerSecond : 0.0, deskCpu - ffmpegPerSecond);
    std::printf("  libavcodec decoding the same stream in one thread at its own pace (a sleep between pictures): "
                "%s s per second of video\n",
                pacedCpu ? qPrintable(QString::asprintf("%.3f", *pacedCpu)) : "(failed)");
    // Where the CPU went, by thread name (the decoder's slice threads carry
    // the name of the decode queue that made them).
    QStringList byThread;
    double named = 0;
    for (const auto &[name, seconds] : threadsAfter) {
        const auto before = threadsBefore.find(name);
        const double spent = seconds - (before == threadsBefore.end() ? 0 : before->second);
        named += spent;
        if (spent / videoSeconds >= 0.005)
            byThread << QString::asprintf("%s %.3f", qPrintable(name), spent / videoSeconds);
    }
    byThread << QString::asprintf("threads that ended %.3f",
                                  std::max(0.0, cpuAfter - cpuBefore - named) / videoSeconds);
    std::printf("  CPU per second of video by thread: %s\n", qPrintable(byThread.join(QStringLiteral(", "))));
    if (!cleanEnd)
        std::printf("  the program did not end cleanly when its window closed\n");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    // An optional second argument runs only the streams whose name holds it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    std::printf("The real program end to end (load average %s, %d CPUs)\n", qPrintable(loadAverage()),
                QThread::idealThreadCount());
    test::MediaFixtures fixtures;
    try {
        test::DeskRun desk;
        desk.keepErrorLines = true;
        desk.traced = true;
        desk.prepare();
        const QString credential = desk.pairBeforehand(QStringLiteral("bench-latency-phone"));
        for (const Size &size : {Size{1920, 1080, "landscape"}, Size{1080, 2400, "portrait"}}) {
            for (const Stream &stream : {phoneLike(fixtures, size, frames), testPattern(fixtures, size, frames)}) {
                if (only.isEmpty() || QString::fromLatin1(stream.name).contains(only))
                    runSize(size, stream, desk, credential);
            }
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_desk_latency: %s\n", error.what());
        return 1;
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
