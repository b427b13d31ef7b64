// Long use of the whole program: the test phone streams 1080p60 H.264 and AAC
// into the real window for ten minutes (the first argument shortens it, in
// seconds), a recording runs for part of it (started and stopped with the
// playback bar's button, clicked through XTEST) and playback is stopped and
// played again with Space. Prints the program's resident memory over time,
// what became of the frames sent, the gaps in the sound SDL's disk driver
// wrote, and whether the recording plays in full. Never fails on speed.

#include "bench/support/audio_gaps.h"
#include "bench/support/draw_trace_file.h"
#include "bench/support/paced_sender.h"
#include "bench/support/process_figures.h"
#include "bench/support/record_button.h"
#include "tests/support/audio_aac_fixture.h"
#include "tests/support/desk/desk_run.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/x11/x11_input.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace palimo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr auto kStopLength = 5s;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString();
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The soak's own moves, at fixed shares of the run.
struct Plan {
    double recordFrom, recordTo;
    std::vector<double> stops; // each stop lasts kStopLength
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(60, std::atoi(argv[1])) : 600;
    const Plan plan{0.2 * seconds, 0.5 * seconds, {0.6 * seconds, 0.7 * seconds, 0.8 * seconds}};
    std::printf("Soak: 1080p60 H.264 with AAC into the real window for %d s (load average %s, %d CPUs)\n", seconds,
                qPrintable(loadAverage()), QThread::idealThreadCount());
    try {
        test::MediaFixtures fixtures;
        const std::vector<test::ByteVector> units =
            test::splitAccessUnits(test::readFile(fixtures.h264Clip(1920, 1080, 600, 60, 60)));
        const auto aac =
            test::makeSineAac(fixtures.path(QString()).toStdString(), kSampleRate, kChannels, 440, seconds + 30.0);
        if (!aac)
            throw test::DeskSetupError("the AAC sine cannot be made");

        test::DeskRun desk;
        desk.keepErrorLines = true;
        desk.traced = true;
        desk.prepare();
        const QString credential = desk.pairBeforehand(QStringLiteral("bench-soak-phone"));
        const QString recordings = desk.path(QStringLiteral("recordings"));
        QDir().mkpath(recordings);
        desk.setSecret(QStringLiteral("record_folder"), recordings);
        desk.start();
        test::Plm3Peer phone;
        const auto helloAt = Clock::now();
        desk.connectPhone(phone, QStringLiteral("bench-soak-phone"), credential);
        phone.send(test::plm3::aacConfig,
                   test::plm3AacConfig(aac->sampleRate, aac->channels, aac->audioSpecificConfig));

        bench::PacedSender sender(phone, {60, units, aac->frames, kSampleRate});
        // What the receiver tells the phone: playback stopped, or active again
        // (the phone answers with a key frame).
        int stopsHeard = 0, playsHeard = 0;
        // The sender's own hold-ups: sound sent late is late before the program sees it.
        std::optional<Clock::time_point> lastSend;
        std::vector<std::pair<double, double>> senderPauses; // seconds after the hello, milliseconds
        const auto hearReceiver = [&] {
            const auto now = Clock::now();
            if (lastSend && now - *lastSend > 50ms)
                senderPauses.emplace_back(std::chrono::duration<double>(*lastSend - helloAt).count(),
                                          std::chrono::duration<double, std::milli>(now - *lastSend).count());
            lastSend = now;
            while (!phone.pending().empty()) {
                const auto packet = phone.nextPacket(0ms);
                if (!packet || packet->type != test::plm3::receiverControl || packet->payload.size() < 2 ||
                    packet->payload[0] != 1)
                    continue;
                if (packet->payload[1] == 0) {
                    sender.setReceiverStopped(true);
                    ++stopsHeard;
                } else {
                    sender.restartAtKeyFrame();
                    sender.setReceiverStopped(false);
                    ++playsHeard;
                }
            }
        };
        const auto start = Clock::now();
        std::vector<std::pair<double, std::int64_t>> memory; // seconds, KiB
        const auto streamUntil = [&](double at) {
            while (secondsSince(start) < at) {
                const double next = std::min(at, std::floor(secondsSince(start) / 10.0 + 1.0) * 10.0);
                sender.run(std::chrono::microseconds(std::int64_t((next - secondsSince(start)) * 1e6)), hearReceiver);
                const bool mark = next - std::floor(next) < 1e-9 && (memory.empty() || memory.back().first < next);
                if (const auto kib = bench::residentKiB(desk.pid()); kib && mark)
                    memory.emplace_back(next, *kib);
            }
        };
        const std::optional<QRect> frame = desk.windowGeometry();
        const std::optional<QPoint> button = frame ? bench::recordButtonCentre(frame->size()) : std::nullopt;
        const auto clickRecord = [&] {
            // The pointer over the window brings the controls up.
            test::movePointerOnDisplay(desk.windowCentre());
            sender.run(600ms, hearReceiver);
            if (button)
                test::clickOnDisplay(frame->topLeft() + *button);
        };

        streamUntil(plan.recordFrom);
        clickRecord();
        const double recordStart = secondsSince(start);
        streamUntil(plan.recordTo);
        clickRecord();
        const double recordEnd = secondsSince(start);
        for (double stopAt : plan.stops) {
            streamUntil(stopAt);
            test::pressKeyOnDisplay(desk.windowCentre(), test::kSpaceKeysym);
            streamUntil(stopAt + std::chrono::duration<double>(kStopLength).count());
            test::pressKeyOnDisplay(desk.windowCentre(), test::kSpaceKeysym);
        }
        streamUntil(seconds);
        const double streamed = secondsSince(start);
        const auto streamedAt = Clock::now();
        // The last pictures are due the clock's delay later; the trace is written every half second.
        test::spinFor(1500ms);
        const std::optional<std::int64_t> finalKiB = bench::residentKiB(desk.pid());
        const bool cleanEnd = desk.closeWindow();

        std::printf("Resident memory of the program (recording from %.0f s to %.0f s; playback stopped for %lld s at",
                    plan.recordFrom, plan.recordTo, (long long)kStopLength.count());
        for (double stopAt : plan.stops)
            std::printf(" %.0f s", stopAt);
        std::printf("):\n");
        for (const auto &[at, kib] : memory) {
            if (std::fmod(at, 30.0) < 1e-9)
                std::printf("  at %4.0f s: %7.1f MiB\n", at, double(kib) / 1024.0);
        }
        std::int64_t firstMinute = 0;
        for (const auto &[at, kib] : memory)
            firstMinute = at <= 60.0 ? kib : firstMinute;
        if (finalKiB && firstMinute)
            std::printf("  after the first minute %.1f MiB, at the end %.1f MiB: grew by %.1f MiB (goal: 8 MiB at "
                        "most)\n",
                        double(firstMinute) / 1024.0, double(*finalKiB) / 1024.0,
                        double(*finalKiB - firstMinute) / 1024.0);

        const auto drawn = bench::readDrawTrace(desk.tracePath());
        QString decoderLine;
        for (const QString &line : desk.errorLines()) {
            if (line.contains(QStringLiteral("Video decoder:")))
                decoderLine = line.mid(line.indexOf(QStringLiteral("Video decoder:")) + 15);
        }
        const std::int64_t whilePlaying = sender.videoSent() - sender.videoSentWhileStopped();
        std::printf("Frames over %.0f s: sent %lld (%lld while playback was stopped: %d stops and %d plays heard), "
                    "drawn %zu of the %lld sent while playing (%.2f %%)\n",
                    streamed, (long long)sender.videoSent(), (long long)sender.videoSentWhileStopped(), stopsHeard,
                    playsHeard, drawn.size(), (long long)whilePlaying,
                    whilePlaying ? 100.0 * double(drawn.size()) / double(whilePlaying) : 0.0);
        std::printf("  program's account: %s\n", decoderLine.isEmpty() ? "(no decoder line)" : qPrintable(decoderLine));
        std::printf("  audio frames sent: %lld\n", (long long)sender.audioSent());
        const auto ns = [](Clock::time_point at) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        };
        const auto holds = bench::readHeartbeatGaps(desk.heartbeatPath());
        const bench::GapSummary stalls = bench::summariseGaps(holds, ns(helloAt), ns(streamedAt));
        std::printf("Main thread from the hello to the end: longest gap between heartbeats %.1f ms (%.1f s after the "
                    "hello), %d gaps over 50 ms (goal: none)\n",
                    stalls.longestMs, stalls.longestAtMs / 1000.0, stalls.overLimit);
        // The first few, where a stream's start shows, and every long one.
        int listed = 0;
        for (const bench::MainThreadGap &gap : holds) {
            if (gap.lengthNs <= 50'000'000 || gap.startNs < ns(helloAt) || gap.startNs > ns(streamedAt))
                continue;
            if (++listed <= 10 || gap.lengthNs > 150'000'000)
                std::printf("  at %.2f s: %.0f ms\n", double(gap.startNs - ns(helloAt)) / 1e9,
                            double(gap.lengthNs) / 1e6);
        }

        const bench::AudioGaps gaps = bench::findAudioGaps(desk.audioFile(), kChannels, kSampleRate);
        std::printf("Sound from SDL's disk driver: %.1f s in the file, %.1f s from the first sound to the last, "
                    "%zu gaps of 10 ms or more (%zu stops were made):\n",
                    gaps.fileSeconds, gaps.audibleSeconds, gaps.gaps.size(), plan.stops.size());
        for (const bench::AudioGap &gap : gaps.gaps)
            std::printf("  at %.2f s in the file: %.3f s\n", gap.startSeconds, gap.lengthSeconds);
        // The player's own account of each play: whether its sound ran dry
        // because it came late (the program's doing), or because the device
        // took sound faster than the clock (the disk driver sleeps whole
        // milliseconds per period).
        std::printf("  the benchmark's sender paused over 50 ms between two sends %zu times%s", senderPauses.size(),
                    senderPauses.empty() ? "\n" : ":");
        for (const auto &[at, ms] : senderPauses)
            std::printf(" %.0f ms at %.2f s after the hello;", ms, at);
        if (!senderPauses.empty())
            std::printf("\n");
        const bench::PlayerAccount player = bench::sumPlayerAccounts(desk.errorLines());
        if (player.plays == 0) {
            std::printf("  player's account: (no audio output line)\n");
        } else {
            std::printf("  player's account over %d plays: played %.1f s, the device took %.1f s of sound (its clock "
                        "%+.2f %% against the steady clock); %lld dry spells (%.3f s of silence, the longest %.3f s), "
                        "%lld with the sound late, %lld of those 10 ms or longer (goal: none; the sound up to %.3f s "
                        "late)\n",
                        player.plays, player.playedSeconds, player.takenSeconds,
                        player.playedSeconds > 0 ? 100.0 * (player.takenSeconds / player.playedSeconds - 1.0) : 0.0,
                        (long long)player.drySpells, player.silentSeconds, player.longestDrySeconds,
                        (long long)player.lateSpells, (long long)player.lateGaps, player.mostLateSeconds);
        }

        const QStringList files = QDir(recordings).entryList({QStringLiteral("*.mp4")}, QDir::Files);
        std::printf("Recording: clicked at %.1f s and %.1f s (%.1f s)%s\n", recordStart, recordEnd,
                    recordEnd - recordStart, button ? "" : " (no record button found)");
        for (const QString &name : files) {
            const QString file = QDir(recordings).filePath(name);
            const std::optional<double> duration = bench::probeDuration(file);
            const auto decode =
                bench::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
            std::printf("  %s: %.1f MiB, ffprobe duration %.2f s, ffmpeg decodes it %s\n", qPrintable(name),
                        double(QFileInfo(file).size()) / (1024.0 * 1024.0), duration.value_or(-1),
                        decode ? "without error" : "WITH ERRORS");
        }
        if (files.isEmpty())
            std::printf("  no recording was made\n");
        if (!cleanEnd)
            std::printf("The program did not end cleanly when its window closed\n");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_desk_soak: %s\n", error.what());
        return 1;
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
