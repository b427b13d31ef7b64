#include "recorder_fixture.h"

#include "runner/recorder/recording_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/recorder_probe.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

extern "C" {
#include <libavutil/error.h>
}

#include <condition_variable>
#include <iostream>
#include <mutex>

using namespace palimo;
using namespace palimo::test;

namespace {

// Holds every write of the recording's file while it is closed, as a disk
// that has stopped answering would; once open, writes go on, or fail as on
// a full disk.
class WriteGate {
public:
    void close()
    {
        std::lock_guard guard(_lock);
        _open = false;
    }
    void open(bool failWrites)
    {
        std::lock_guard guard(_lock);
        _open = true;
        _failWrites = failWrites;
        _changed.notify_all();
    }
    bool waitUntilAWriteIsHeld()
    {
        std::unique_lock guard(_lock);
        return _changed.wait_for(guard, std::chrono::seconds(20), [this] { return _held > 0; });
    }
    // 0 to let the write through, else its error.
    int pass()
    {
        std::unique_lock guard(_lock);
        if (!_open) {
            ++_held;
            _changed.notify_all();
            _changed.wait(guard, [this] { return _open; });
            --_held;
        }
        return _failWrites ? AVERROR(ENOSPC) : 0;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _open = true;
    bool _failWrites = false;
    int _held = 0;
};

class GatedFile : public runner::RecordingFile {
public:
    GatedFile(const std::filesystem::path &requested, std::shared_ptr<WriteGate> gate)
        : RecordingFile(requested), _gate(std::move(gate))
    {}
    int write(std::span<const std::uint8_t> bytes) override
    {
        const int refused = _gate->pass();
        return refused < 0 ? refused : RecordingFile::write(bytes);
    }

private:
    std::shared_ptr<WriteGate> _gate;
};

struct StallCase {
    const char *name;
    runner::RecordingBacklogLimits limits;
    bool failWhenResumed;
};

void PrintTo(const StallCase &c, std::ostream *out)
{
    *out << c.name;
}

class RecorderStallCases : public RecorderTest, public ::testing::WithParamInterface<StallCase> {
public:
    runner::MediaRecorderOptions options() override
    {
        return {GetParam().limits, [gate = gate](const std::filesystem::path &requested) {
                    return std::make_unique<GatedFile>(requested, gate);
                }};
    }
    void TearDown() override
    {
        gate->open(false); // a failed check must not leave the queue held
        RecorderTest::TearDown();
    }

    // Sends `units` video access units from the clip over and over, with
    // the audio due meanwhile, on one rising timeline. Counts what was sent.
    void feedLooped(std::size_t units)
    {
        for (std::size_t k = 0; k < units; ++k, ++sentVideo) {
            const auto pts = static_cast<std::int64_t>(sentVideo) * kVideoStepUs;
            app->appendVideo((*video)[sentVideo % video->size()], pts, isKey(sentVideo % video->size()));
            for (; static_cast<std::int64_t>(sentAudio) * kAudioStepUs < pts + kVideoStepUs; ++sentAudio)
                app->appendAudio(audio->frames[sentAudio % audio->frames.size()],
                                 static_cast<std::int64_t>(sentAudio) * kAudioStepUs);
        }
    }

    static bool decodesWithoutError(const std::string &path)
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-xerror", "-i", QString::fromStdString(path), "-f", "null", "-"});
        ffmpeg.waitForFinished(60'000);
        const QByteArray errors = ffmpeg.readAllStandardError();
        return ffmpeg.exitCode() == 0 && errors.isEmpty();
    }

    std::shared_ptr<WriteGate> gate = std::make_shared<WriteGate>();
    std::size_t sentVideo = 0;
    std::size_t sentAudio = 0;
};

TEST_P(RecorderStallCases, AStalledWriterHoldsOnlyTheBoundAndTheStopEndsTheRecording)
{
    const StallCase &c = GetParam();
    LogCapture log("palimo.recorder");
    const std::string path = file("stalled.mp4");
    app->configureAudio(audio->audioSpecificConfig, audio->sampleRate, audio->channels);
    app->startRecording(path);
    feedLooped(1);
    settle();
    ASSERT_EQ(app->milestones(), (std::vector<std::string>{"waitingForKeyframe", "recording"}));

    // The disk stops answering: the next sample's write is held.
    gate->close();
    feedLooped(1);
    app->settle();
    ASSERT_TRUE(gate->waitUntilAWriteIsHeld());

    // Ten seconds of stream reach a writer that takes none of it.
    feedLooped(300);
    app->settle();
    const auto held = plugin->backlogFigures();
    std::cout << c.name << ": " << sentVideo << " video units and " << sentAudio
              << " audio frames sent, 300 of them to a stalled writer; at most " << held.peakBytes << " bytes and "
              << held.peakSpanUs / 1000 << " ms of stream waited\n";
    EXPECT_LE(held.peakSpanUs, c.limits.durationUs);
    EXPECT_LE(held.peakBytes, c.limits.bytes);
    EXPECT_GT(held.units, 0u);

    if (c.failWhenResumed) {
        // The stop waits behind that much only, then the failure ends it.
        app->stopRecording();
        gate->open(true);
    } else {
        // The writer catches up, the stream goes on, then the stop.
        gate->open(false);
        plugin->waitUntilIdle();
        for (int step = 0; step < 6; ++step) {
            feedLooped(10); // a third of a second, well inside the bound
            settle();
        }
        app->stopRecording();
    }
    settle();
    const auto ended = plugin->backlogFigures();
    EXPECT_EQ(ended.bytes, 0u);
    EXPECT_EQ(ended.units, 0u);

    const QRegularExpression dropsLine(
        "dropped while the writer was behind: (\\d+) video access units, (\\d+) audio frames$");
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    const auto drops = dropsLine.match(lines.last());
    ASSERT_TRUE(drops.hasMatch()) << lines.last().toStdString();
    const std::size_t droppedVideo = drops.captured(1).toULongLong();
    const std::size_t droppedAudio = drops.captured(2).toULongLong();
    EXPECT_GT(droppedVideo, 0u);
    EXPECT_GT(droppedAudio, 0u);

    if (c.failWhenResumed) {
        EXPECT_EQ(app->milestones(), (std::vector<std::string>{"waitingForKeyframe", "recording", "error"}));
        EXPECT_EQ(app->last("error").at("message").asString(), std::strerror(ENOSPC));
        EXPECT_TRUE(lines.last().startsWith("Recording failed: "));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
        return;
    }
    EXPECT_EQ(app->milestones(), (std::vector<std::string>{"waitingForKeyframe", "recording", "finished"}));
    EXPECT_TRUE(lines.last().startsWith(QString::fromStdString("Recording finished: " + path + ";")));

    // Everything that was not dropped is in the file, and it decodes: video
    // goes on at a key frame after every gap.
    const QJsonObject probe = probeMedia(QString::fromStdString(path));
    const auto videoPackets = packetsOf(probe, streamsOf(probe, "video").at(0).value("index").toInt());
    const auto audioPackets = packetsOf(probe, streamsOf(probe, "audio").at(0).value("index").toInt());
    EXPECT_EQ(videoPackets.size(), sentVideo - droppedVideo);
    EXPECT_EQ(audioPackets.size(), sentAudio - droppedAudio);
    int gaps = 0;
    for (std::size_t i = 1; i < videoPackets.size(); ++i) {
        const double step = videoPackets[i].value("pts_time").toString().toDouble() -
                            videoPackets[i - 1].value("pts_time").toString().toDouble();
        if (step > 1.5 * kVideoStepUs / 1e6) {
            ++gaps;
            EXPECT_TRUE(videoPackets[i].value("flags").toString().startsWith('K')) << "after the gap at " << i;
        }
    }
    EXPECT_GT(gaps, 0);
    EXPECT_TRUE(decodesWithoutError(path));
}

const StallCase kStallCases[] = {
    {"BoundByDuration", {1'000'000, 64 * 1024 * 1024}, false},
    {"BoundByBytes", {60'000'000, 256 * 1024}, false},
    {"WriterThatFailsWhenItResumes", {1'000'000, 64 * 1024 * 1024}, true},
};

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderStallCases, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase> &info) { return info.param.name; });

} // namespace

namespace {

// The phone comes back on a clock of its own while the writer is behind: the
// new stream is bound by the span of its own times, not measured against the
// old clock's units that still wait.
struct ReturnClockCase {
    const char *name;
    std::int64_t oldClockUs; // the old stream's first time
    std::int64_t newClockUs; // the returned stream's
};

void PrintTo(const ReturnClockCase &c, std::ostream *out)
{
    *out << c.name;
}

class RecordingBacklogReturnCases : public ::testing::TestWithParam<ReturnClockCase> {};

TEST_P(RecordingBacklogReturnCases, AReturnedStreamIsBoundByItsOwnSpan)
{
    const ReturnClockCase &c = GetParam();
    auto backlog = std::make_shared<runner::RecordingBacklog>(runner::RecordingBacklogLimits{3'000'000, 1 << 24});
    const ByteVector unit = annexB({{0x65, 0x88, 0x84}});
    std::vector<std::shared_ptr<runner::RecordingBacklog::Entry>> waiting;
    for (std::int64_t t = 0; t < 2'000'000; t += 33'333) {
        waiting.push_back(backlog->admitVideo(unit, c.oldClockUs + t, t == 0));
        waiting.push_back(backlog->admitAudio(300, c.oldClockUs + t));
        ASSERT_TRUE(waiting.back()) << t;
    }
    for (std::int64_t t = 0; t < 2'900'000; t += 33'333) {
        waiting.push_back(backlog->admitVideo(unit, c.newClockUs + t, t == 0));
        EXPECT_TRUE(waiting.back()) << "the returned stream's unit at " << t << " us was dropped";
        waiting.push_back(backlog->admitAudio(300, c.newClockUs + t));
        EXPECT_TRUE(waiting.back()) << "the returned stream's sound at " << t << " us was dropped";
    }
    EXPECT_FALSE(backlog->admitVideo(unit, c.newClockUs + 3'500'000, true));
    EXPECT_FALSE(backlog->admitAudio(300, c.newClockUs + 3'500'000));
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecordingBacklogReturnCases,
                         ::testing::Values(ReturnClockCase{"TimesLeapAnHour", 0, 3'602'000'000},
                                           ReturnClockCase{"TimesStartAgainBelowTheOldClock", 100'000'000, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
