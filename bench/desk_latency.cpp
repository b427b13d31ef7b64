// The whole program, end to end: the test phone streams over loopback TLS
// into the real palimo_desk, at landscape 1080p and a phone's portrait size
// (60 fps), a tall phone's 1440x3200 at 60 fps and 3840x2160 at 30 fps; the
// program's draw trace says when each frame's draw ended. The phone-like
// lines send what a phone's encoder makes: one slice a picture, an IDR every
// 1 s or every 10 s and no other, nothing while the screen stands still, and
// an IDR at the next picture when the receiver asks for one. Prints, per
// line, the time from the phone's send to that end (less the playback
// clock's deliberate delay), the frames shown against those sent, the
// receiver's key-frame requests, how soon the picture moves again after a
// burst of other work, the program's CPU time and peak memory, and beside
// them where the line stands on this machine: ffmpeg decoding the same
// stream on one thread and on its default threads, ffplay showing it in a
// window of the program's size, and libavcodec decoding its first IDR alone.
// With PALIMO_BENCH_CORES=N all of them run on N CPUs shared with busy
// loops: a slower machine. Never fails on speed.

#include "bench/support/cpu_burst.h"
#include "bench/support/draw_trace_file.h"
#include "bench/support/first_picture_decode.h"
#include "bench/support/paced_decode.h"
#include "bench/support/paced_sender.h"
#include "bench/support/phone_stream.h"
#include "bench/support/process_figures.h"
#include "bench/support/reference_players.h"
#include "bench/support/slow_core.h"
#include "bench/support/timed_clip.h"
#include "tests/support/desk/desk_run.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

using namespace palimo;
using namespace std::chrono_literals;

namespace {

// The program's playback clock holds every picture back by this much.
constexpr double kBufferDelayMs = 100.0;
// A decoder that takes at most this share of real time keeps up with room to spare.
constexpr double kInTimeShare = 0.6;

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

const char *verdict(bool met)
{
    return met ? "met" : "missed";
}

// How often the phone's screen changes: a phone sends nothing while it stands still.
enum class Screen {
    moving,             // a picture every frame interval
    pauseEverySecond,   // standing still for 70 ms once a second
    fiveUpdatesASecond, // a picture every 200 ms
};

constexpr std::int64_t kPauseUs = 70'000;
constexpr std::int64_t kSlowUpdateUs = 200'000;
constexpr std::int64_t kBurstNs = 300'000'000;

struct Line {
    const char *name;
    int width;
    int height;
    int rate;
    bool phoneLike;
    int megabitsPerSecond = 0; // of the phone-like stream
    int keyFrameSeconds = 1;   // its IDR interval
    Screen screen = Screen::moving;
    bool burst = false; // a burst of other work on the program's CPUs in the middle of the line
};

// The line's name, which the second argument picks lines by.
QString titleOf(const Line &line)
{
    if (!line.phoneLike)
        return QStringLiteral("%1 test pattern").arg(QString::fromLatin1(line.name));
    QString title =
        QStringLiteral("%1 phone-like, IDR every %2 s").arg(QString::fromLatin1(line.name)).arg(line.keyFrameSeconds);
    if (line.screen == Screen::pauseEverySecond)
        title += QStringLiteral(", a %1 ms pause every second").arg(kPauseUs / 1000);
    else if (line.screen == Screen::fiveUpdatesASecond)
        title += QStringLiteral(", updates five times a second");
    if (line.burst)
        title += QStringLiteral(", a %1 ms burst of other work").arg(kBurstNs / 1'000'000);
    return title;
}

// The time from the phone's unit `unit` to its next.
std::function<std::int64_t(std::int64_t)> gapsOf(const Line &line)
{
    const std::int64_t frameUs = 1'000'000 / line.rate;
    switch (line.screen) {
    case Screen::pauseEverySecond:
        return [frameUs, rate = line.rate](std::int64_t unit) { return (unit + 1) % rate == 0 ? kPauseUs : frameUs; };
    case Screen::fiveUpdatesASecond:
        return [](std::int64_t) { return kSlowUpdateUs; };
    case Screen::moving:
        break;
    }
    return {};
}

// What the phone sends: a clip's access units, and its parameter sets as a
// packet of their own ahead of them when they are not inside the units.
struct Stream {
    QString description;
    QString clip;
    bench::PhoneStream content;
};

Stream streamOf(test::MediaFixtures &fixtures, const Line &line, int frames)
{
    if (!line.phoneLike) {
        const QString clip = fixtures.h264Clip(line.width, line.height, frames, line.rate, line.rate);
        return {QStringLiteral("test pattern, parameter sets inside each IDR"),
                clip,
                {{}, test::splitAccessUnits(test::readFile(clip))}};
    }
    const QString clip = bench::phoneClip(
        fixtures, {line.width, line.height, frames, line.rate, false, line.megabitsPerSecond, line.keyFrameSeconds});
    return {QStringLiteral("phone-like noisy High profile at %1 Mbit/s, one slice a picture, an IDR every %2 s and no "
                           "scene cuts, parameter sets first as their own packet")
                .arg(line.megabitsPerSecond)
                .arg(line.keyFrameSeconds),
            clip, bench::phoneStream(clip)};
}

QString decodeFigure(const std::optional<bench::FirstPictureDecode> &decode)
{
    if (!decode)
        return QStringLiteral("(failed)");
    return QString::asprintf("median %.2f ms (first %.2f, least %.2f of %d fresh decoders)", decode->medianMs,
                             decode->firstMs, decode->minMs, decode->decoders);
}

QString shareFigure(const bench::ToolDecode &decode)
{
    if (!decode.ok)
        return QStringLiteral("(ffmpeg failed)");
    return QString::asprintf("CPU %.0f %%, wall %.0f %%", 100 * decode.cpuShare, 100 * decode.wallShare);
}

// The window ffplay shows the stream in: the program's, or the stream fitted
// into the display when the program showed none.
QSize playerWindow(const std::optional<QRect> &window, const Line &line)
{
    if (window && window->width() > 0 && window->height() > 0)
        return window->size();
    return QSize(line.width, line.height).scaled(1920, 1080, Qt::KeepAspectRatio);
}

QString screenDescription(const Line &line)
{
    switch (line.screen) {
    case Screen::pauseEverySecond:
        return QStringLiteral("standing still for %1 ms once a second").arg(kPauseUs / 1000);
    case Screen::fiveUpdatesASecond:
        return QStringLiteral("a picture every %1 ms").arg(kSlowUpdateUs / 1000);
    case Screen::moving:
        break;
    }
    return QStringLiteral("a picture every frame interval");
}

int keyFramesIn(const std::vector<bench::TimedUnit> &units)
{
    return int(std::count_if(units.begin(), units.end(),
                             [](const bench::TimedUnit &timed) { return test::hasNalType(*timed.unit, 5); }));
}

// How soon the picture moved again after the burst: the first draw of a
// newer picture than the newest drawn by the burst's end.
void printBurstRecovery(const bench::CpuBurst &burst, double share, double playerShare,
                        const std::map<std::int64_t, std::int64_t> &drawn, const bench::PacedSender &sender,
                        std::int64_t firstSentNs)
{
    const std::int64_t endNs = burst.endNs();
    std::optional<std::int64_t> newestPts;
    std::int64_t newestDrawnNs = 0;
    for (const auto &[pts, drawnNs] : drawn) {
        if (drawnNs <= endNs && (!newestPts || pts > *newestPts)) {
            newestPts = pts;
            newestDrawnNs = drawnNs;
        }
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> moved; // pts, draw
    for (const auto &[pts, drawnNs] : drawn) {
        if (newestPts && pts > *newestPts && (!moved || drawnNs < moved->second))
            moved = std::pair(pts, drawnNs);
    }
    int sentAround = 0;
    int shownAround = 0;
    for (const auto &sent : sender.sentVideo()) {
        if (sent.sentNs >= burst.startNs() && sent.sentNs < endNs + 1'000'000'000) {
            ++sentAround;
            shownAround += drawn.count(sent.ptsUs) ? 1 : 0;
        }
    }
    const std::int64_t lastSentNs = sender.sentVideo().empty() ? endNs : sender.sentVideo().back().sentNs;
    std::printf(
        "  a %.0f ms burst of %d busy loops on the program's CPUs from %.2f s after the first picture (they "
        "got %.0f %% of their CPUs): the newest picture by its end was drawn %s before it; the picture moved "
        "again %s; of the %d pictures sent from its start to 1 s after its end, %d shown (ffplay under the same "
        "burst, its loops %.0f %%)\n",
        double(burst.endNs() - burst.startNs()) / 1e6, burst.loops(), double(burst.startNs() - firstSentNs) / 1e9,
        100 * share,
        newestPts ? qPrintable(QString::asprintf("%.1f ms (pts %.3f s)", double(endNs - newestDrawnNs) / 1e6,
                                                 double(*newestPts) / 1e6))
                  : "(none drawn)",
        moved ? qPrintable(QString::asprintf("%.1f ms after the burst's end (pts %.3f s)",
                                             double(moved->second - endNs) / 1e6, double(moved->first) / 1e6))
              : qPrintable(QString::asprintf("never in the %.1f s of the line left after it",
                                             double(lastSentNs - endNs) / 1e9)),
        sentAround, shownAround, 100 * playerShare);
}

void runLine(const Line &line, const Stream &stream, test::DeskRun &desk, const QString &credential,
             bench::SlowCore &mode, const QString &folder, int index)
{
    const std::vector<test::ByteVector> &units = stream.content.units;
    const std::int64_t durationUs = std::int64_t(units.size()) * (1'000'000 / line.rate);
    const double videoSeconds = double(durationUs) / 1e6;
    const double frameMs = 1000.0 / line.rate;
    const std::vector<int> &cpus = mode.cpus();

    // What the phone will send when no key frame is asked for, with its
    // times, as the reference decoders read it.
    const bench::PacedSender::Options sending{line.rate,    units, {}, 48000, stream.content.parameterSets,
                                              gapsOf(line), true};
    std::vector<bench::TimedUnit> planned;
    for (const std::int64_t pts : bench::PacedSender::videoTimesUs(sending, durationUs))
        planned.push_back({&units[planned.size() % units.size()], pts});
    const QString plannedClip = QDir(folder).filePath(QStringLiteral("line%1_planned.mkv").arg(index));
    const QString clip =
        bench::writeTimedClip(plannedClip, stream.content.parameterSets, planned, line.width, line.height)
            ? plannedClip
            : stream.clip;

    mode.startBusyLoops();
    // Where the line stands on this machine, in the run's mode.
    const bench::ToolDecode ffmpegOne = bench::ffmpegDecode(clip, 1, videoSeconds, cpus);
    const bench::ToolDecode ffmpegDefault = bench::ffmpegDecode(clip, std::nullopt, videoSeconds, cpus);
    std::optional<double> pacedCpu;
    std::optional<bench::FirstPictureDecode> idrOne;
    std::optional<bench::FirstPictureDecode> idrProgram;
    const std::optional<bench::DecoderSetting> programSetting = bench::programDecoderSetting();
    {
        const bench::ThreadPin pin(cpus);
        pacedCpu = bench::pacedDecodeCpuPerSecond(stream.content.parameterSets, planned, videoSeconds);
        idrOne = bench::decodeFirstPicture(stream.content.parameterSets, units, bench::oneThreadSetting());
        if (programSetting)
            idrProgram = bench::decodeFirstPicture(stream.content.parameterSets, units, *programSetting);
    }

    try {
        desk.start();
    } catch (const test::DeskSetupError &error) {
        // Seen once in a long run on a busy machine: said, and tried once more.
        std::printf("  (the program's first start failed: %s; started again)\n", error.what());
        desk.stop();
        desk.start();
    }
    mode.pinProcess(desk.pid());
    test::Plm3Peer phone;
    const std::int64_t helloNs = steadyNs();
    desk.connectPhone(phone, QStringLiteral("bench-latency-phone"), credential);

    bench::PacedSender sender(phone, sending);
    qint64 unsentMax = 0;
    const double cpuBefore = bench::processCpuSeconds(desk.pid()).value_or(0);
    const auto threadsBefore = bench::threadCpuSeconds(desk.pid());
    // Its loops are made now and wait for the middle of the line.
    std::optional<bench::CpuBurst> burst;
    if (line.burst)
        burst.emplace(cpus, steadyNs() + durationUs * 1000 / 2, kBurstNs);
    sender.run(std::chrono::microseconds(durationUs), [&] {
        unsentMax = std::max(unsentMax, phone.unsentBytes());
        sender.takeReceiverPackets();
    });
    const double burstShare = burst ? burst->finish() : 0;
    // The last picture is due the clock's delay after its send; then it is drawn.
    test::spinFor(std::chrono::milliseconds(int(kBufferDelayMs) + 200));
    sender.takeReceiverPackets();
    const std::int64_t playedNs = steadyNs();
    const double cpuAfter = bench::processCpuSeconds(desk.pid()).value_or(0);
    const auto threadsAfter = bench::threadCpuSeconds(desk.pid());
    const std::optional<std::int64_t> peakKiB = bench::peakResidentKiB(desk.pid());
    const bench::SlowCore::ThreadCount pinnedThreads = mode.threadsOffCpus(desk.pid());
    const std::optional<QRect> window = desk.windowGeometry();
    // The trace is written every half second.
    test::spinFor(1200ms);
    const bool cleanEnd = desk.closeWindow();

    // ffplay shows what the phone sent, at its times, under the same burst.
    std::vector<bench::TimedUnit> sentUnits;
    for (const auto &sent : sender.sentVideo())
        sentUnits.push_back({&units[sent.unit], sent.ptsUs});
    const QString sentClip = QDir(folder).filePath(QStringLiteral("line%1_sent.mkv").arg(index));
    const QSize playerSize = playerWindow(window, line);
    std::optional<bench::CpuBurst> playerBurst;
    if (line.burst)
        playerBurst.emplace(cpus, steadyNs() + durationUs * 1000 / 2, kBurstNs);
    const bench::PlayerShow ffplay =
        bench::writeTimedClip(sentClip, stream.content.parameterSets, sentUnits, line.width, line.height)
            ? bench::ffplayShow(sentClip, playerSize, videoSeconds, cpus, folder)
            : bench::PlayerShow{};
    const double playerBurstShare = playerBurst ? playerBurst->finish() : 0;
    const double busyShare = mode.stopBusyLoops();

    const auto drawn = bench::readDrawTrace(desk.tracePath());
    const std::int64_t firstSentNs = sender.sentAtNs(0);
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
    // The decoder's account at its end, and the paths it decoded the stream
    // on: the most frames a path held back is the line's decoder delay.
    QString decoderLine;
    QStringList paths;
    int pathDelayFrames = 0;
    static const QRegularExpression heldBack(QStringLiteral("frame threads \\((\\d+)\\)"));
    for (const QString &logLine : desk.errorLines()) {
        const qsizetype at = logLine.indexOf(QStringLiteral("Video decoder:"));
        if (at < 0)
            continue;
        const QString text = logLine.mid(at + 15);
        if (text.contains(QStringLiteral("access units refused"))) {
            decoderLine = text;
            continue;
        }
        paths << text;
        if (const auto match = heldBack.match(text); match.hasMatch())
            pathDelayFrames = std::max(pathDelayFrames, match.captured(1).toInt() - 1);
    }

    // The first unit's way through the program, from its own log lines.
    const QStringList &log = desk.errorLines();
    const auto arrived = bench::firstUnitMark(log, "arrived on the socket");
    const auto sessionReady = bench::firstUnitMark(log, "session ready");
    const auto pictureArrived = bench::firstUnitMark(log, "first picture unit arrived on the socket");
    const auto firstOut = bench::firstUnitMark(log, "first picture out of the decoder");
    const auto marks = {
        std::pair<const char *, std::optional<std::int64_t>>{"decodeVideo", bench::firstUnitMark(log, "decodeVideo")},
        {"session ready", sessionReady},
        {"first picture unit on the socket", pictureArrived},
        {"first picture out", firstOut},
        {"first draw", drawTimes.empty() ? std::nullopt : std::optional(drawTimes.front())}};
    QString way = QStringLiteral("arrival on the socket");
    for (const auto &[stage, at] : marks) {
        way += QStringLiteral(" -> %1 ").arg(QString::fromLatin1(stage));
        way += arrived && at ? QString::asprintf("%+.2f ms", double(*at - *arrived) / 1e6) : QStringLiteral("(none)");
    }
    // The latency in its two parts: the first picture's way, which the clock
    // keeps in every due time, and each frame's way from its due time to the
    // end of its draw.
    std::vector<double> afterDueMs;
    if (firstOut) {
        for (const auto &[pts, drawnNs] : drawn)
            afterDueMs.push_back(double(drawnNs - *firstOut - pts * 1000) / 1e6 - kBufferDelayMs);
    }
    const bench::GapSummary stalls =
        bench::summariseGaps(bench::readHeartbeatGaps(desk.heartbeatPath()), helloNs, playedNs);

    // Which goals hold for the line, from where it stands here.
    const bool oneThreadInTime = ffmpegOne.ok && ffmpegOne.wallShare <= kInTimeShare;
    const bool defaultInTime = ffmpegDefault.ok && ffmpegDefault.wallShare <= kInTimeShare;
    const int delayFrames = std::max(idrProgram ? std::max(0, idrProgram->delayFrames) : 0, pathDelayFrames);
    const double medianGoalMs = oneThreadInTime ? 20.0 : 20.0 + delayFrames * frameMs;
    const double p99GoalMs = oneThreadInTime ? 35.0 : 50.0;
    const double median = bench::percentile(latencyMs, 0.5);
    const double p99 = bench::percentile(latencyMs, 0.99);
    const double shownShare = sender.videoSent() ? 100.0 * double(latencyMs.size()) / double(sender.videoSent()) : 0.0;

    const double deskCpu = (cpuAfter - cpuBefore) / videoSeconds;
    const double ffmpegPerSecond = ffmpegOne.cpuShare;
    std::printf("%s: %dx%d at %d fps, %s, %.1f s, window %dx%d\n", qPrintable(titleOf(line)), line.width, line.height,
                line.rate, qPrintable(stream.description), videoSeconds, window ? window->width() : 0,
                window ? window->height() : 0);
    std::printf("  the phone sent %lld pictures (%s), %d of them IDRs (%d in its own schedule), its sends at "
                "most %.1f ms behind their time\n",
                (long long)sender.videoSent(), qPrintable(screenDescription(line)), keyFramesIn(sentUnits),
                keyFramesIn(planned), sender.latestVideoSendMs());
    std::printf("  decoding it flat out, as a share of real time: ffmpeg -threads 1 %s; ffmpeg with its default "
                "threads %s: %s\n",
                qPrintable(shareFigure(ffmpegOne)), qPrintable(shareFigure(ffmpegDefault)),
                oneThreadInTime ? "one thread decodes it in time here"
                : defaultInTime ? "it needs parallel decoding here"
                                : "even ffmpeg's threads need more than 60 % of real time here");
    std::printf("  send to end of draw, less the clock's %.0f ms: median %.2f ms, 99th percentile %.2f ms, "
                "min %.2f ms, max %.2f ms, first frame %.2f ms over %zu frames (goal: median under %.1f ms, 99th "
                "percentile under %.0f ms%s: %s)\n",
                kBufferDelayMs, median, p99, bench::percentile(latencyMs, 0.0), bench::percentile(latencyMs, 1.0),
                firstMs, latencyMs.size(), medianGoalMs, p99GoalMs,
                oneThreadInTime ? ""
                                : qPrintable(QStringLiteral(", with %1 frame%2 of decoder delay")
                                                 .arg(delayFrames)
                                                 .arg(delayFrames == 1 ? "" : "s")),
                verdict(!latencyMs.empty() && median < medianGoalMs && p99 < p99GoalMs));
    std::printf("  frames shown %zu of %lld sent (%.2f %%)%s (goal: 99.5 %% or more%s)\n", latencyMs.size(),
                (long long)sender.videoSent(), shownShare,
                unmatched ? qPrintable(QStringLiteral(", %1 drawn pts never sent").arg(unmatched)) : "",
                defaultInTime ? (shownShare >= 99.5 ? ": met" : ": missed")
                              : " where ffmpeg's default threads decode in 60 % of real time; none here");
    const bench::PacedSender::KeyFrameAnswers &answers = sender.keyFrameAnswers();
    QStringList requestTimes;
    for (std::size_t i = 0; i < answers.requestNs.size() && i < 12; ++i)
        requestTimes << QString::asprintf("%+.2f", double(answers.requestNs[i] - firstSentNs) / 1e9);
    if (answers.requestNs.size() > 12)
        requestTimes << QStringLiteral("...");
    std::printf(
        "  key-frame requests the phone received: %d%s; IDRs it sent out of turn for them: %d (%d requests "
        "came when an IDR of its own was next, %d after its last picture)\n",
        answers.requests,
        answers.requests
            ? qPrintable(
                  QStringLiteral(" (at %1 s from its first picture)").arg(requestTimes.join(QStringLiteral(", "))))
            : "",
        answers.forced, answers.dueAnyway, answers.unanswered);
    if (burst)
        printBurstRecovery(*burst, burstShare, playerBurstShare, drawn, sender, firstSentNs);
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
    // Parameter sets sent ahead open the session before the picture is
    // there: the picture's decoding can only start once it has come.
    const std::optional<std::int64_t> decodeCanStart =
        sessionReady && pictureArrived ? std::optional(std::max(*sessionReady, *pictureArrived)) : sessionReady;
    const double readyToOutMs = decodeCanStart && firstOut ? double(*firstOut - *decodeCanStart) / 1e6 : -1;
    std::printf(
        "  first picture out %s after session ready or the picture unit's arrival, whichever came later; libavcodec "
        "alone decoding the first IDR: one thread %s, "
        "the program's setting (%s) %s; ratio %s to the program's setting, %s to one thread (goal: at most "
        "1.25 to the program's setting: %s)\n",
        readyToOutMs >= 0 ? qPrintable(QString::asprintf("%.2f ms", readyToOutMs)) : "(no marks)",
        qPrintable(decodeFigure(idrOne)), programSetting ? qPrintable(programSetting->description()) : "unknown",
        qPrintable(decodeFigure(idrProgram)),
        readyToOutMs >= 0 && idrProgram ? qPrintable(QString::asprintf("%.2f", readyToOutMs / idrProgram->medianMs))
                                        : "?",
        readyToOutMs >= 0 && idrOne ? qPrintable(QString::asprintf("%.2f", readyToOutMs / idrOne->medianMs)) : "?",
        readyToOutMs >= 0 && idrProgram ? verdict(readyToOutMs <= 1.25 * idrProgram->medianMs) : "unknown");
    std::printf("  main thread from the hello to the end: longest gap between heartbeats %.1f ms (%.0f ms after the "
                "hello), %d gaps over 50 ms (goal: longest under 50 ms: %s)\n",
                stalls.longestMs, stalls.longestAtMs, stalls.overLimit, verdict(stalls.longestMs < 50.0));
    std::printf("  the phone's bytes not yet taken by the socket: at most %lld\n", (long long)unsentMax);
    std::printf("  program's account: %s\n", decoderLine.isEmpty() ? "(no decoder line)" : qPrintable(decoderLine));
    std::printf("  program's decoding paths: %s\n",
                paths.isEmpty() ? "(none logged)" : qPrintable(paths.join(QStringLiteral("; then "))));
    std::printf("  program's peak resident memory: %s\n",
                peakKiB ? qPrintable(QString::asprintf("%.1f MiB", double(*peakKiB) / 1024)) : "(unknown)");
    std::printf("  CPU per second of video: the whole program %.3f s, ffmpeg -threads 1 decoding %.3f s%s, ratio %.2f, "
                "%.3f s above it (goal: ratio at most 1.5 on the phone-like lines%s)\n",
                deskCpu, ffmpegPerSecond, ffmpegOne.ok ? "" : " (ffmpeg failed)",
                ffmpegPerSecond > 0 ? deskCpu / ffmpegPerSecond : 0.0, deskCpu - ffmpegPerSecond,
                line.phoneLike ? qPrintable(QStringLiteral(": %1").arg(
                                     verdict(ffmpegPerSecond > 0 && deskCpu <= 1.5 * ffmpegPerSecond)))
                               : ", none on this one");
    std::printf("  ffplay showing it in a %dx%d window on the same display: CPU %.3f s per second of video, %s frames "
                "dropped by its own count, %.1f s to play %.1f s%s; the program's CPU %.2f times ffplay's (goal: at "
                "most 0.5: %s)\n",
                playerSize.width(), playerSize.height(), ffplay.cpuPerSecond,
                ffplay.framesDropped >= 0 ? qPrintable(QString::number(ffplay.framesDropped)) : "(no status line)",
                ffplay.wallSeconds, videoSeconds,
                ffplay.stopped ? ", ended by its pid at the deadline" : (ffplay.ok ? "" : ", ffplay failed"),
                ffplay.cpuPerSecond > 0 ? deskCpu / ffplay.cpuPerSecond : 0.0,
                ffplay.cpuPerSecond > 0 ? verdict(deskCpu <= 0.5 * ffplay.cpuPerSecond) : "unknown");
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
    if (mode.pinned())
        std::printf("  pinned: %d of the program's %d threads on the CPUs at the end; the busy loops got %.0f %% of "
                    "their CPUs\n",
                    pinnedThreads.threads - pinnedThreads.offCpus, pinnedThreads.threads, 100 * busyShare);
    if (!cleanEnd)
        std::printf("  the program did not end cleanly when its window closed\n");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    // An optional second argument runs only the lines whose name or stream holds it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bench::SlowCore mode = bench::SlowCore::fromEnvironment();
    std::printf("The real program end to end (load average %s, %d CPUs)\n", qPrintable(loadAverage()),
                QThread::idealThreadCount());
    std::printf("mode: %s\n", qPrintable(mode.description()));
    test::MediaFixtures fixtures;
    try {
        test::DeskRun desk;
        desk.keepErrorLines = true;
        desk.traced = true;
        desk.prepare();
        const QString credential = desk.pairBeforehand(QStringLiteral("bench-latency-phone"));
        const Line lines[] = {
            {"landscape", 1920, 1080, 60, true, 10, 1},
            {"landscape", 1920, 1080, 60, true, 10, 10},
            {"landscape", 1920, 1080, 60, false},
            {"portrait", 1080, 2400, 60, true, 10, 1},
            {"portrait", 1080, 2400, 60, true, 10, 10},
            {"portrait", 1080, 2400, 60, false},
            {"portrait", 1080, 2400, 60, true, 10, 10, Screen::pauseEverySecond},
            {"portrait", 1080, 2400, 60, true, 10, 10, Screen::fiveUpdatesASecond},
            {"portrait", 1080, 2400, 60, true, 10, 10, Screen::moving, true},
            {"tall phone", 1440, 3200, 60, true, 20, 1},
            {"tall phone", 1440, 3200, 60, true, 20, 10},
            {"tall phone", 1440, 3200, 60, true, 20, 10, Screen::moving, true},
            {"4K", 3840, 2160, 30, true, 20, 1},
        };
        int index = 0;
        for (const Line &line : lines) {
            // The same length of video on every line.
            const int lineFrames = std::max(1, frames * line.rate / 60);
            if (!only.isEmpty() && !titleOf(line).contains(only))
                continue;
            const Stream stream = streamOf(fixtures, line, lineFrames);
            runLine(line, stream, desk, credential, mode, fixtures.path(QString()), index++);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_desk_latency: %s\n", error.what());
        return 1;
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
