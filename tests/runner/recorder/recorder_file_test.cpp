#include "recorder_fixture.h"

#include "tests/support/recorder_probe.h"

#include <QDir>
#include <QFileInfo>

using namespace palimo;
using namespace palimo::test;

namespace {

// Starts at a unit that is no key frame, so the file must begin at the first
// key frame after it; audio is configured first so the file gets its track.
class RecorderFileTest : public RecorderTest {
protected:
    static constexpr std::size_t kFirstSent = 5;
    static constexpr std::size_t kFirstKey = 15;

    void record(bool configureAudio)
    {
        if (configureAudio)
            app->configureAudio(audio->audioSpecificConfig, audio->sampleRate, audio->channels);
        app->startRecording(path);
        sentAudio = feed(kFirstSent, video->size());
        app->stopRecording();
        ASSERT_TRUE(app->waitForEvent("finished"));
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
    }

    std::string path = file("rec.mp4");
    std::vector<std::size_t> sentAudio;
};

TEST_F(RecorderFileTest, RecordingHoldsTheSentPicturesFromTheFirstKeyFrameOn)
{
    record(true);
    EXPECT_EQ(app->milestones(), (std::vector<std::string>{"waitingForKeyframe", "recording", "finished"}));
    EXPECT_EQ(app->last("finished").at("path").asString(), path);
    EXPECT_EQ(app->count("progress"), static_cast<int>(video->size() - kFirstKey));

    const QJsonObject probe = probeMedia(QString::fromStdString(path));
    const auto videoStreams = streamsOf(probe, "video");
    ASSERT_EQ(videoStreams.size(), 1u);
    EXPECT_EQ(videoStreams[0].value("codec_name").toString(), "h264");
    EXPECT_EQ(videoStreams[0].value("width").toInt(), 320);
    EXPECT_EQ(videoStreams[0].value("height").toInt(), 240);

    ByteVector sent;
    for (std::size_t i = kFirstKey; i < video->size(); ++i)
        sent.insert(sent.end(), (*video)[i].begin(), (*video)[i].end());
    const ByteVector recorded = annexBOfRecording(QString::fromStdString(path), folder.filePath("back.h264"));
    EXPECT_EQ(nalUnitsOf(recorded), nalUnitsOf(sent));

    // The sent stream, decoded from the same key frame, gives the same pictures.
    const QString sentFile = folder.filePath("sent.h264");
    QFile out(sentFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char *>(sent.data()), static_cast<qint64>(sent.size()));
    out.close();
    EXPECT_EQ(decodedPictures(QString::fromStdString(path), folder.filePath("a.yuv")),
              decodedPictures(sentFile, folder.filePath("b.yuv")));
}

TEST_F(RecorderFileTest, AudioAfterTheWriterStartedIsStoredUnchanged)
{
    record(true);
    const QJsonObject probe = probeMedia(QString::fromStdString(path));
    const auto audioStreams = streamsOf(probe, "audio");
    ASSERT_EQ(audioStreams.size(), 1u);
    EXPECT_EQ(audioStreams[0].value("codec_name").toString(), "aac");
    EXPECT_EQ(audioStreams[0].value("sample_rate").toString(), "48000");
    EXPECT_EQ(audioStreams[0].value("channels").toInt(), 2);

    std::vector<ByteVector> expected;
    for (std::size_t index : sentAudio)
        if (static_cast<std::int64_t>(index) * kAudioStepUs >= static_cast<std::int64_t>(kFirstKey) * kVideoStepUs)
            expected.push_back(audio->frames[index]);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(aacFramesOfRecording(QString::fromStdString(path), folder.filePath("back.aac")), expected);
}

TEST_F(RecorderFileTest, TimelineStartsAtTheKeyFrameWithTheFixedSampleDurations)
{
    record(true);
    const QJsonObject probe = probeMedia(QString::fromStdString(path));
    const int videoIndex = streamsOf(probe, "video").at(0).value("index").toInt();
    const int audioIndex = streamsOf(probe, "audio").at(0).value("index").toInt();
    const auto videoPackets = packetsOf(probe, videoIndex);
    ASSERT_EQ(videoPackets.size(), video->size() - kFirstKey);
    EXPECT_DOUBLE_EQ(videoPackets.front().value("pts_time").toString().toDouble(), 0.0);
    for (std::size_t i = 0; i < videoPackets.size(); ++i) {
        const double pts = videoPackets[i].value("pts_time").toString().toDouble();
        EXPECT_NEAR(pts, static_cast<double>(i) * kVideoStepUs / 1e6, 1e-6) << i;
        EXPECT_NEAR(videoPackets[i].value("duration_time").toString().toDouble(), 1.0 / 30, 1e-5) << i;
        EXPECT_EQ(videoPackets[i].value("flags").toString().startsWith('K'), isKey(i + kFirstKey)) << i;
    }
    const auto audioPackets = packetsOf(probe, audioIndex);
    ASSERT_FALSE(audioPackets.empty());
    // The file stores each sample's length as the step to the next one: the
    // microsecond times round it by a sample at most. The last one is cut to
    // the track's end by the reader.
    for (std::size_t i = 0; i + 1 < audioPackets.size(); ++i)
        EXPECT_NEAR(audioPackets[i].value("duration_time").toString().toDouble(), 1024.0 / 48000, 1.5 / 48000) << i;
}

TEST_F(RecorderFileTest, ProgressCountsFromTheKeyFrameAndReportsTheFileSize)
{
    record(false);
    std::vector<double> durations;
    std::int64_t lastBytes = 0;
    for (const auto &event : app->events())
        if (event.at("event").asString() == "progress") {
            durations.push_back(event.at("duration").asDouble());
            lastBytes = event.at("bytes").asInt();
        }
    ASSERT_FALSE(durations.empty());
    EXPECT_DOUBLE_EQ(durations.front(), 0.0);
    EXPECT_NEAR(durations.back(), static_cast<double>(video->size() - 1 - kFirstKey) * kVideoStepUs / 1e6, 1e-9);
    EXPECT_GT(lastBytes, 0);
    EXPECT_LE(lastBytes, QFileInfo(QString::fromStdString(path)).size());
    EXPECT_TRUE(streamsOf(probeMedia(QString::fromStdString(path)), "audio").empty());
}

// The phone turns from portrait to landscape and back while it records, each
// time with new parameter sets in the next key frame: one file, in which
// every picture decodes at the size it was sent with, in ffmpeg and in
// GStreamer, with the sound.
TEST_F(RecorderTest, RecordingAcrossRotationsDecodesEveryPictureAtItsOwnSize)
{
    constexpr int kFramesPerTurn = 20;
    constexpr int kRotationGop = 10;
    const std::vector<std::pair<int, int>> turns{{540, 1200}, {1200, 540}, {540, 1200}};
    std::vector<ByteVector> units;
    std::vector<std::string> sentSizes;
    for (const auto &[width, height] : turns) {
        auto turn = splitAccessUnits(readFile(fixtures->h264Clip(width, height, kFramesPerTurn, 30, kRotationGop)));
        ASSERT_EQ(turn.size(), static_cast<std::size_t>(kFramesPerTurn));
        ASSERT_TRUE(hasNalType(turn.front(), 7));
        units.insert(units.end(), turn.begin(), turn.end());
        sentSizes.insert(sentSizes.end(), kFramesPerTurn, std::to_string(width) + 'x' + std::to_string(height));
    }

    const std::string path = file("turns.mp4");
    app->configureAudio(audio->audioSpecificConfig, audio->sampleRate, audio->channels);
    app->startRecording(path);
    EXPECT_FALSE(feed(units, kRotationGop, 0, units.size()).empty());
    app->stopRecording();
    ASSERT_TRUE(app->waitForEvent("finished"));
    EXPECT_EQ(app->milestones(), (std::vector<std::string>{"waitingForKeyframe", "recording", "finished"}));
    EXPECT_EQ(app->last("finished").at("path").asString(), path);
    EXPECT_EQ(app->count("progress"), static_cast<int>(units.size()));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).join(' ').toStdString(), "turns.mp4");

    const QString recording = QString::fromStdString(path);
    EXPECT_EQ(streamsOf(probeMedia(recording), "audio").size(), 1u);
    const DecodePass ffmpeg = decodeWithFfmpeg(recording);
    EXPECT_TRUE(ffmpeg.succeeded) << ffmpeg.output.toStdString();
    EXPECT_EQ(ffmpeg.output.toStdString(), "");
    EXPECT_EQ(ffmpeg.pictureSizes, sentSizes);
    const DecodePass gstreamer = decodeWithGstreamer(recording);
    EXPECT_TRUE(gstreamer.succeeded) << gstreamer.output.toStdString();
    EXPECT_EQ(gstreamer.output.toStdString(), "");
    EXPECT_EQ(gstreamer.pictureSizes, sentSizes);
}

} // namespace
