#include "recorder_fixture.h"

#include "tests/support/recorder_probe.h"

extern "C" {
#include <libavutil/error.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cstring>
#include <functional>

using namespace palimo;
using namespace palimo::test;

namespace {

using Names = std::vector<std::string>;

class RecorderLifecycleTest : public RecorderTest {
public:
    // A copy of a unit without its SPS and PPS.
    static ByteVector withoutParameterSets(const ByteVector &unit) { return annexB(nalUnitsOf(unit, {7, 8})); }

    int videoPackets(const std::string &path)
    {
        const QJsonObject probe = probeMedia(QString::fromStdString(path));
        const auto streams = streamsOf(probe, "video");
        return streams.size() == 1 ? static_cast<int>(packetsOf(probe, streams[0].value("index").toInt()).size()) : -1;
    }
    std::size_t audioTracks(const std::string &path)
    {
        return streamsOf(probeMedia(QString::fromStdString(path)), "audio").size();
    }
    bool exists(const std::string &path) { return QFileInfo::exists(QString::fromStdString(path)); }
};

class RecorderLifecycleCases;

struct LifecycleCase {
    const char *name;
    std::function<void(RecorderLifecycleCases &)> run;
    Names milestones;
    std::function<void(RecorderLifecycleCases &)> check;
};

class RecorderLifecycleCases : public RecorderLifecycleTest, public ::testing::WithParamInterface<LifecycleCase> {
public:
    std::string a = file("a.mp4");
    std::string b = file("b.mp4");
};

TEST_P(RecorderLifecycleCases, EndsWithTheFilesAndEventsItShould)
{
    const LifecycleCase &c = GetParam();
    c.run(*this);
    settle();
    EXPECT_EQ(app->milestones(), c.milestones);
    c.check(*this);
}

const std::vector<LifecycleCase> kCases = {
    {"stop before any key frame",
     [](RecorderLifecycleCases &t) {
         t.app->startRecording(t.a);
         t.feed(1, 10);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "error"},
     [](RecorderLifecycleCases &t) {
         EXPECT_EQ(t.app->last("error").at("message").asString(), "Recording never received a keyframe");
         EXPECT_FALSE(t.exists(t.a));
     }},
    {"a second start during a recording",
     [](RecorderLifecycleCases &t) {
         t.app->startRecording(t.a);
         t.feed(0, 10);
         t.app->startRecording(t.b);
         t.feed(15, 30);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "recording", "waitingForKeyframe", "recording", "finished"},
     [](RecorderLifecycleCases &t) {
         EXPECT_FALSE(t.exists(t.a));
         EXPECT_EQ(t.videoPackets(t.b), 15);
     }},
    {"a start while the previous recording finishes",
     [](RecorderLifecycleCases &t) {
         t.app->startRecording(t.a);
         t.feed(0, 20);
         t.app->stopRecording();
         t.app->startRecording(t.b);
         t.feed(30, 45);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "recording", "finished", "waitingForKeyframe", "recording", "finished"},
     [](RecorderLifecycleCases &t) {
         EXPECT_EQ(t.videoPackets(t.a), 20);
         EXPECT_EQ(t.videoPackets(t.b), 15);
     }},
    {"audio configured after the writer started",
     [](RecorderLifecycleCases &t) {
         t.app->startRecording(t.a);
         t.feed(0, 10, false);
         t.app->configureAudio(t.audio->audioSpecificConfig, t.audio->sampleRate, t.audio->channels);
         t.feed(10, 30);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "recording", "finished"},
     [](RecorderLifecycleCases &t) {
         EXPECT_EQ(t.videoPackets(t.a), 30);
         EXPECT_EQ(t.audioTracks(t.a), 0u);
     }},
    {"a key frame before any parameter set waits for the next one",
     [](RecorderLifecycleCases &t) {
         t.app->startRecording(t.a);
         t.app->appendVideo(t.withoutParameterSets((*t.video)[0]), 0, true);
         t.feed(15, 30);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "recording", "finished"},
     [](RecorderLifecycleCases &t) { EXPECT_EQ(t.videoPackets(t.a), 15); }},
    {"parameter sets and audio format carry over to the next recording",
     [](RecorderLifecycleCases &t) {
         t.app->configureAudio(t.audio->audioSpecificConfig, t.audio->sampleRate, t.audio->channels);
         t.app->startRecording(t.a);
         t.feed(0, 5);
         t.app->stopRecording();
         t.app->startRecording(t.b);
         t.app->appendVideo(t.withoutParameterSets((*t.video)[15]), 15 * RecorderTest::kVideoStepUs, true);
         t.feed(16, 30);
         t.app->stopRecording();
     },
     {"waitingForKeyframe", "recording", "finished", "waitingForKeyframe", "recording", "finished"},
     [](RecorderLifecycleCases &t) {
         EXPECT_EQ(t.videoPackets(t.b), 15);
         EXPECT_EQ(t.audioTracks(t.b), 1u);
     }},
    {"parameter sets that describe no stream",
     [](RecorderLifecycleCases &t) {
         t.app->startRecording(t.a);
         t.app->appendVideo(annexB({{0x67, 0x42}, {0x68, 0xCE}, {0x65, 0x88}}), 0, true);
     },
     {"waitingForKeyframe", "error"},
     [](RecorderLifecycleCases &t) {
         EXPECT_EQ(t.app->last("error").at("message").asString(),
                   "The recording could not be started (PalimoRecorder error " + std::to_string(AVERROR_INVALIDDATA) +
                       ")");
         EXPECT_FALSE(t.exists(t.a));
     }},
    {"a folder that cannot hold the file",
     [](RecorderLifecycleCases &t) {
         QFile blocker(t.folder.filePath("blocker"));
         ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         t.app->startRecording(t.file("blocker/a.mp4"));
         t.feed(0, 5);
     },
     {"waitingForKeyframe", "error"},
     [](RecorderLifecycleCases &t) {
         EXPECT_EQ(t.app->last("error").at("message").asString(), std::strerror(ENOTDIR));
         EXPECT_EQ(QDir(t.folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"blocker"});
     }},
};

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderLifecycleCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LifecycleCase> &info) {
                             std::string name;
                             bool upper = true;
                             for (const char *p = info.param.name; *p != 0; ++p) {
                                 if (*p == ' ') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(*p)) : *p;
                                 upper = false;
                             }
                             return name;
                         });

/// Makes `folder` the current folder and goes back to the one before however
/// the test ends.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString &folder) : _previous(QDir::currentPath())
    {
        _entered = QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(_previous); }
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;
    bool entered() const { return _entered; }

private:
    const QString _previous;
    bool _entered = false;
};

struct RelativePathCase {
    const char *name;
    const char *given;
    std::size_t units;
};

class RecorderRelativePaths : public RecorderLifecycleTest, public ::testing::WithParamInterface<RelativePathCase> {};

TEST_P(RecorderRelativePaths, AreLocalFilesInTheCurrentFolder)
{
    const RelativePathCase &c = GetParam();
    const std::string absolute = file(QString::fromUtf8(c.given));
    {
        const CurrentFolder current(folder.path());
        ASSERT_TRUE(current.entered());
        app->startRecording(c.given);
        feed(0, c.units);
        app->stopRecording();
        ASSERT_TRUE(app->waitForEvent("finished"));
    }
    EXPECT_EQ(app->last("waitingForKeyframe").at("path").asString(), c.given);
    EXPECT_EQ(app->last("recording").at("path").asString(), absolute);
    EXPECT_EQ(app->last("finished").at("path").asString(), absolute);
    EXPECT_EQ(videoPackets(absolute), static_cast<int>(c.units));
}

const RelativePathCase kRelativePaths[] = {
    {"AFileName", "rel.mp4", 10},
    {"ANameThatLooksLikeAnAddress", "pipe:1", 5},
};

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderRelativePaths, ::testing::ValuesIn(kRelativePaths),
                         [](const ::testing::TestParamInfo<RelativePathCase> &info) { return info.param.name; });

TEST_F(RecorderLifecycleTest, CallsAreCheckedBeforeAnythingIsQueued)
{
    struct Call {
        const char *method;
        engine::Value arguments;
        engine::MethodResult::Kind reply;
    };
    const engine::Bytes unit((*video)[0]);
    const std::vector<Call> calls = {
        {"startRecording", engine::Value(std::int64_t{7}), engine::MethodResult::Kind::Error},
        {"appendVideo", engine::ValueMap{{"data", unit}, {"ptsUs", 0}}, engine::MethodResult::Kind::Success},
        {"appendVideo", engine::ValueMap{{"data", "text"}, {"ptsUs", 0}, {"flags", 1}},
         engine::MethodResult::Kind::Success},
        {"appendAudio", engine::Value("no map"), engine::MethodResult::Kind::Success},
        {"configureAudio", engine::ValueMap{{"audioSpecificConfig", unit}, {"sampleRate", "48000"}, {"channels", 2}},
         engine::MethodResult::Kind::Success},
        {"stopRecording", engine::Value(), engine::MethodResult::Kind::Success},
        {"pauseRecording", engine::Value(), engine::MethodResult::Kind::NotImplemented},
    };
    for (const auto &call : calls) {
        const engine::MethodResult result = app->call(call.method, call.arguments);
        EXPECT_EQ(result.kind, call.reply) << call.method << " " << call.arguments.debugString();
        EXPECT_TRUE(result.value.isNull()) << call.method;
    }
    const engine::MethodResult refused = app->call("startRecording", engine::Value());
    EXPECT_EQ(refused.errorCode, "ARGUMENT");
    EXPECT_EQ(refused.errorMessage, "Missing recording path");
    EXPECT_TRUE(refused.errorDetails.isNull());
    settle();
    EXPECT_TRUE(app->events().empty()); // nothing was started, so stopping reported nothing

    // A refused start leaves a running recording alone.
    app->startRecording(file("a.mp4"));
    feed(0, 5);
    app->call("startRecording", engine::Value(false));
    feed(5, 10);
    app->stopRecording();
    ASSERT_TRUE(app->waitForEvent("finished"));
    EXPECT_EQ(videoPackets(file("a.mp4")), 10);
}

} // namespace
