#include "picture_reader.h"
#include "recorder_fixture.h"

#include "tests/support/recorder_probe.h"

#include <QDir>
#include <QFile>

#include <chrono>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 60;
constexpr int kKeyInterval = 60;
constexpr std::int64_t kFrameUs = 1'000'000 / kRate;
constexpr std::int64_t kAacFrameUs = 21'333;
constexpr int kShort = 144; // the phone's sizes, small
constexpr int kLong = 256;

// The phone, as the host receives it: a clip's access units at 60 per second
// from a time of the phone's own, with its sound alongside, arriving in real
// time by a clock the test moves.
class RecorderStreamChangeTest : public RecorderTest {
public:
    static void SetUpTestSuite()
    {
        RecorderTest::SetUpTestSuite();
        if (sound == nullptr)
            sound = new AacStream(makeSineAac(fixtures->path(QString()).toStdString(), 48000, 2, 660, 14.0).value());
    }

    runner::MediaRecorderOptions options() override
    {
        runner::MediaRecorderOptions options;
        options.now = [this] { return now; };
        return options;
    }

    static std::vector<ByteVector> clip(int width, int height, int frames, const char *source)
    {
        return splitAccessUnits(readFile(fixtures->phoneClip(width, height, frames, kRate, kKeyInterval, source)));
    }

    struct Sent {
        std::vector<std::int64_t> videoPts; // of units [from, to)
        std::vector<ByteVector> audio;
        std::vector<std::int64_t> audioPts;
    };

    // Units [from, to) of `units`, unit i at basePts + i frames, and the sound
    // due meanwhile on a grid of its own from basePts.
    Sent stream(const std::vector<ByteVector> &units, std::size_t from, std::size_t to, std::int64_t basePts)
    {
        Sent sent;
        const std::chrono::steady_clock::time_point connected = now;
        const auto ptsOf = [&](std::size_t i) { return basePts + static_cast<std::int64_t>(i) * kFrameUs; };
        std::int64_t audioPts = basePts;
        while (audioPts < ptsOf(from))
            audioPts += kAacFrameUs;
        for (std::size_t i = from; i < to; ++i) {
            now = connected + std::chrono::microseconds(ptsOf(i) - ptsOf(from));
            app->appendVideo(units[i], ptsOf(i), i % kKeyInterval == 0);
            pace();
            sent.videoPts.push_back(ptsOf(i));
            for (; audioPts < ptsOf(i + 1); audioPts += kAacFrameUs) {
                const ByteVector &frame = sound->frames.at(_nextSound++ % sound->frames.size());
                app->appendAudio(frame, audioPts);
                sent.audio.push_back(frame);
                sent.audioPts.push_back(audioPts);
            }
        }
        return sent;
    }

    // Units [from, to) as a stream of their own, from a key frame with its
    // parameter sets, as a reader of the sent stream would decode them.
    std::vector<Picture> decodedAlone(const std::vector<ByteVector> &units, std::size_t from, std::size_t to)
    {
        ByteVector bytes;
        if (!hasNalType(units[from], 7))
            for (const ByteVector &set : nalUnitsOf(units[0], {1, 5, 6, 9})) {
                const ByteVector coded = annexB({set});
                bytes.insert(bytes.end(), coded.begin(), coded.end());
            }
        for (std::size_t i = from; i < to; ++i)
            bytes.insert(bytes.end(), units[i].begin(), units[i].end());
        const QString name = folder.filePath(QStringLiteral("alone_%1.h264").arg(_alone++));
        QFile out(name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        out.close();
        return PictureReader(name.toStdString()).read();
    }

    // The writer keeps up with a phone in real time: a test that sends
    // faster lets it catch up now and then, or the recording queue's bound
    // would drop what a phone's pace never makes wait.
    void pace()
    {
        if (++_sincePause % 15 == 0)
            settle();
    }

    static AacStream *sound;
    std::chrono::steady_clock::time_point now{1h};

private:
    int _sincePause = 0;
    std::size_t _nextSound = 0;
    int _alone = 0;
};

AacStream *RecorderStreamChangeTest::sound = nullptr;

double seconds(const QJsonObject &packet)
{
    return packet.value("pts_time").toString().toDouble();
}

// The phone's app dies in the middle of a recording (its connection ends
// without a word), and 2 s later it is back on another connection with a new
// encoder: its times start again or leap, maybe at the other size, and the
// recorder may first see a picture after its key frame.
struct ReturnCase {
    const char *name;
    bool rotated;              // back in the other orientation
    bool timesLeapAnHour;      // else they start again at 0
    std::size_t firstUnitSeen; // of the returned stream
};

void PrintTo(const ReturnCase &c, std::ostream *out)
{
    *out << c.name;
}

class RecorderReturnCases : public RecorderStreamChangeTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(RecorderReturnCases, RecordingGoesOnWithTheReturnedStreamFromItsFirstKeyFrame)
{
    const ReturnCase &c = GetParam();
    // Recorded from unit 100 of a stream that began before: the file starts
    // at the key frame 120, and the phone goes 4 s after the recording began.
    constexpr std::size_t kSeenFrom = 100;
    constexpr std::size_t kStartKey = 120;
    constexpr std::size_t kGone = 340;
    constexpr std::size_t kReturned = 420; // past the old stream's last time
    const auto before = clip(kShort, kLong, static_cast<int>(kGone), "testsrc2");
    const auto after = clip(c.rotated ? kLong : kShort, c.rotated ? kShort : kLong, kReturned, "testsrc");
    const std::size_t returnedKey = (c.firstUnitSeen + kKeyInterval - 1) / kKeyInterval * kKeyInterval;

    const std::string path = file("return.mp4");
    app->configureAudio(sound->audioSpecificConfig, sound->sampleRate, sound->channels);
    app->startRecording(path);
    const Sent first = stream(before, kSeenFrom, kGone, 0);
    now += 2s;
    const std::int64_t returnBase = c.timesLeapAnHour ? first.videoPts.back() + 3'600'000'000 : 0;
    const Sent second = stream(after, c.firstUnitSeen, kReturned, returnBase);
    app->stopRecording();
    ASSERT_TRUE(app->waitForEvent("finished"));
    EXPECT_EQ(app->milestones(), (std::vector<std::string>{"waitingForKeyframe", "recording", "finished"}));
    EXPECT_EQ(QDir(folder.path()).entryList({"*.mp4"}, QDir::Files).join(' ').toStdString(), "return.mp4");

    const QString recording = QString::fromStdString(path);
    // Every picture of both streams from their key frames on, decoded as
    // each stream alone decodes: none on the other stream's pictures.
    std::vector<Picture> expected = decodedAlone(before, kStartKey, kGone);
    const std::size_t written = expected.size();
    for (Picture &picture : decodedAlone(after, returnedKey, kReturned))
        expected.push_back(std::move(picture));
    PictureReader reader(path);
    const std::vector<Picture> pictures = reader.read();
    EXPECT_EQ(firstDifference(pictures, expected), "");
    // ffmpeg (-xerror) and GStreamer play every track of it through, each
    // picture at the size it was sent with.
    std::vector<std::string> sizes;
    for (const Picture &picture : expected)
        sizes.push_back(picture.size());
    const DecodePass ffmpeg = decodeWithFfmpeg(recording);
    EXPECT_TRUE(ffmpeg.succeeded) << ffmpeg.output.toStdString();
    EXPECT_EQ(ffmpeg.output.toStdString(), "");
    EXPECT_EQ(ffmpeg.pictureSizes, sizes);
    const DecodePass gstreamer = decodeWithGstreamer(recording);
    EXPECT_TRUE(gstreamer.succeeded) << gstreamer.output.toStdString();
    EXPECT_EQ(gstreamer.output.toStdString(), "");
    EXPECT_EQ(gstreamer.pictureSizes, sizes);
    // A player that seeks back decodes the start as it was.
    reader.seekToStart();
    const std::vector<Picture> again = reader.read(5);
    EXPECT_EQ(firstDifference(again, std::vector<Picture>(expected.begin(), expected.begin() + 5)), "");

    // The file's times go on without a hole: the returned key frame follows
    // the last picture by a sample, plus what the recorder skipped before it.
    const QJsonObject probe = probeMedia(recording);
    const int videoIndex = streamsOf(probe, "video").at(0).value("index").toInt();
    const int audioIndex = streamsOf(probe, "audio").at(0).value("index").toInt();
    const auto videoPackets = packetsOf(probe, videoIndex);
    ASSERT_EQ(videoPackets.size(), expected.size());
    for (std::size_t i = 1; i < videoPackets.size(); ++i)
        ASSERT_GT(seconds(videoPackets[i]), seconds(videoPackets[i - 1])) << i;
    const double skipped = static_cast<double>(returnedKey - c.firstUnitSeen) * kFrameUs / 1e6;
    const double gap = seconds(videoPackets[written]) - seconds(videoPackets[written - 1]);
    EXPECT_GE(gap, 1.0 / 30 - 1e-6);
    EXPECT_LE(gap, 1.0 / 30 + 1024.0 / 48000 + skipped + 1e-6);

    // The sound of both streams, each from where its file time begins, and
    // the returned one in step with its pictures.
    std::vector<ByteVector> expectedSound;
    for (std::size_t i = 0; i < first.audio.size(); ++i)
        if (first.audioPts[i] >= first.videoPts[kStartKey - kSeenFrom])
            expectedSound.push_back(first.audio[i]);
    const std::size_t firstReturnedSound = expectedSound.size();
    expectedSound.insert(expectedSound.end(), second.audio.begin(), second.audio.end());
    EXPECT_EQ(aacFramesOfRecording(recording, folder.filePath("back.aac")), expectedSound);
    const auto audioPackets = packetsOf(probe, audioIndex);
    ASSERT_EQ(audioPackets.size(), expectedSound.size());
    const double soundLead =
        static_cast<double>(second.audioPts.front() - second.videoPts[returnedKey - c.firstUnitSeen]) / 1e6;
    // Within a millisecond: the file's edit list places the sound track's
    // start, a little after the first picture, in milliseconds.
    EXPECT_NEAR(seconds(audioPackets[firstReturnedSound]) - seconds(videoPackets[written]), soundLead, 1e-3);

    // The pill follows the file to its end.
    EXPECT_EQ(app->count("progress"), static_cast<int>(expected.size()));
    EXPECT_NEAR(app->last("progress").at("duration").asDouble(), seconds(videoPackets.back()), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderReturnCases,
                         ::testing::Values(ReturnCase{"TimesStartAgain", false, false, 0},
                                           ReturnCase{"TimesStartAgainInTheOtherOrientation", true, false, 0},
                                           ReturnCase{"TimesLeapAnHour", false, true, 0},
                                           ReturnCase{"FirstSeenAfterItsKeyFrameInTheOtherOrientation", true, false,
                                                      10}),
                         [](const auto &info) { return std::string(info.param.name); });

// A still screen: the phone sends no pictures for 8 s while its sound goes
// on, and its times go on with the clock. The file keeps that stretch as it
// was, in step with the sound.
TEST_F(RecorderStreamChangeTest, PicturesAfterAStillScreenKeepTheirTime)
{
    const auto units = clip(kShort, kLong, 120, "testsrc2");
    const std::string path = file("still.mp4");
    app->configureAudio(sound->audioSpecificConfig, sound->sampleRate, sound->channels);
    app->startRecording(path);
    const Sent first = stream(units, 0, 60, 0);
    // Only sound for 8 s, then the pictures again.
    std::int64_t audioPts = first.audioPts.back() + kAacFrameUs;
    const std::chrono::steady_clock::time_point stillFrom = now;
    const std::int64_t resume = 60 * kFrameUs + 8'000'000;
    for (; audioPts < resume; audioPts += kAacFrameUs) {
        now = stillFrom + std::chrono::microseconds(audioPts - first.videoPts.back());
        app->appendAudio(sound->frames[0], audioPts);
        pace();
    }
    now = stillFrom + std::chrono::microseconds(resume - first.videoPts.back());
    const Sent second = stream(units, 60, 120, 8'000'000);
    app->stopRecording();
    ASSERT_TRUE(app->waitForEvent("finished"));

    const QJsonObject probe = probeMedia(QString::fromStdString(path));
    const auto videoPackets = packetsOf(probe, streamsOf(probe, "video").at(0).value("index").toInt());
    ASSERT_EQ(videoPackets.size(), 120u);
    EXPECT_NEAR(seconds(videoPackets[60]), static_cast<double>(resume) / 1e6, 1e-6);
    const auto audioPackets = packetsOf(probe, streamsOf(probe, "audio").at(0).value("index").toInt());
    ASSERT_FALSE(audioPackets.empty());
    EXPECT_NEAR(seconds(audioPackets.back()) - seconds(videoPackets.back()),
                static_cast<double>(second.audioPts.back() - second.videoPts.back()) / 1e6, 1e-3);
    EXPECT_NEAR(app->last("progress").at("duration").asDouble(), seconds(videoPackets.back()), 1e-6);
}

// The phone turns from portrait to landscape while it records; both use
// parameter sets numbered 0. A player that played past the turn and then
// seeks back keeps its decoder (flushed, as players do): every key frame it
// seeks to must bring its own parameter sets, or the portrait pictures are
// decoded with the landscape ones.
TEST_F(RecorderStreamChangeTest, EveryKeyFrameDecodesAfterASeekBackAcrossARotation)
{
    auto units = clip(kShort, kLong, 120, "testsrc2");
    const auto landscape = clip(kLong, kShort, 120, "testsrc");
    units.insert(units.end(), landscape.begin(), landscape.end());
    const std::string path = file("turn.mp4");
    app->startRecording(path);
    for (std::size_t i = 0; i < units.size(); ++i) {
        app->appendVideo(units[i], static_cast<std::int64_t>(i) * kFrameUs, i % kKeyInterval == 0);
        pace();
    }
    app->stopRecording();
    ASSERT_TRUE(app->waitForEvent("finished"));

    PictureReader reader(path);
    const std::vector<Picture> all = reader.read();
    ASSERT_EQ(all.size(), units.size());
    EXPECT_EQ(all.front().size(), "144x256");
    EXPECT_EQ(all.back().size(), "256x144");
    for (std::size_t key = 0; key < units.size(); key += kKeyInterval) {
        reader.read(); // played to the end, in landscape
        reader.seekTo(static_cast<std::int64_t>(key) * kFrameUs);
        const std::vector<Picture> after = reader.read(5);
        EXPECT_EQ(firstDifference(after, std::vector<Picture>(all.begin() + static_cast<std::ptrdiff_t>(key),
                                                              all.begin() + static_cast<std::ptrdiff_t>(key) + 5)),
                  "")
            << "after a seek to the key frame " << key;
    }

    // Every key frame carries its parameter sets, and no other sample does.
    const std::vector<StoredSample> samples = storedVideoSamples(path);
    ASSERT_EQ(samples.size(), units.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].key, i % kKeyInterval == 0) << i;
        const std::vector<int> &types = samples[i].nalTypes;
        const bool sets = types.size() > 2 && types[0] == 7 && types[1] == 8;
        EXPECT_EQ(sets, samples[i].key) << i;
    }
}

} // namespace
