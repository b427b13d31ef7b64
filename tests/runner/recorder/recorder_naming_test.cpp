#include "recorder_fixture.h"

#include "tests/support/log_capture.h"
#include "tests/support/recorder_probe.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace palimo;
using namespace palimo::test;

namespace {

class RecorderNamingTest : public RecorderTest {
public:
    static constexpr std::size_t kPictureBytes = 320 * 240 * 3 / 2;

    bool exists(const std::string &path) const { return QFileInfo::exists(QString::fromStdString(path)); }
    int videoPackets(const std::string &path)
    {
        const QJsonObject probe = probeMedia(QString::fromStdString(path));
        const auto streams = streamsOf(probe, "video");
        return streams.size() == 1 ? static_cast<int>(packetsOf(probe, streams[0].value("index").toInt()).size()) : -1;
    }
    std::size_t decodedCount(const std::string &path)
    {
        return decodedPictures(QString::fromStdString(path), folder.filePath("scratch.yuv")).size() / kPictureBytes;
    }
    static QByteArray contentOf(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const std::string &path, const QByteArray &content)
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

// Recordings named in the same second get the same path from App.
TEST_F(RecorderNamingTest, RecordingsToOnePathAreAllKeptUnderTheNextFreeNames)
{
    LogCapture log("palimo.recorder");
    const std::string requested = file("Palimo_2025-03-07_14-05-09.mp4");
    const std::vector<std::string> expected = {requested, file("Palimo_2025-03-07_14-05-09_2.mp4"),
                                               file("Palimo_2025-03-07_14-05-09_3.mp4")};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        app->startRecording(requested);
        feed(i * 15, i * 15 + 15, false);
        app->stopRecording();
        ASSERT_TRUE(app->waitForEvent("finished", static_cast<int>(i) + 1));
        EXPECT_EQ(app->last("recording").at("path").asString(), expected[i]);
        EXPECT_EQ(app->last("finished").at("path").asString(), expected[i]);
        EXPECT_EQ(app->last("waitingForKeyframe").at("path").asString(), requested);
    }
    for (const std::string &path : expected) {
        EXPECT_EQ(videoPackets(path), 15) << path;
        EXPECT_EQ(decodedCount(path), 15u) << path;
    }
    EXPECT_TRUE(log.contains(
        QString::fromStdString("Recording started: " + expected[1] + " (" + requested + " already exists)")));
    EXPECT_EQ(log.countStartingWith(QString::fromStdString("Recording finished: " + expected[2] + ";")), 1);
}

struct ForeignFileCase {
    const char *name;
    std::function<void(RecorderNamingTest &, const std::string &path)> run;
    std::vector<std::string> milestones;
};

void PrintTo(const ForeignFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class RecorderForeignFileCases : public RecorderNamingTest, public ::testing::WithParamInterface<ForeignFileCase> {};

// A file at the requested path that this request did not create (an earlier
// recording, anything else) stays as it was, however the request ends.
TEST_P(RecorderForeignFileCases, AFileTheRequestDidNotCreateIsLeftAsItWas)
{
    const std::string path = file("taken.mp4");
    const QByteArray earlier("an earlier recording");
    writeFile(path, earlier);
    GetParam().run(*this, path);
    settle();
    EXPECT_EQ(app->milestones(), GetParam().milestones);
    EXPECT_EQ(contentOf(path), earlier);
    EXPECT_FALSE(exists(file("taken_2.mp4"))); // the request's own file went with it
}

const ForeignFileCase kForeignFileCases[] = {
    {"StoppedBeforeAKeyFrame",
     [](RecorderNamingTest &t, const std::string &path) {
         t.app->startRecording(path);
         t.feed(1, 10, false);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "error"}},
    {"CancelledByAnotherStart",
     [](RecorderNamingTest &t, const std::string &path) {
         t.app->startRecording(path);
         t.feed(0, 10, false);
         t.app->startRecording(t.file("other.mp4"));
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "recording", "waitingForKeyframe", "error"}},
};

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderForeignFileCases, ::testing::ValuesIn(kForeignFileCases),
                         [](const ::testing::TestParamInfo<ForeignFileCase> &info) { return info.param.name; });

} // namespace
