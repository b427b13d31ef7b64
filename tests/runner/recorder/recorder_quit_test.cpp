#include "tests/support/media_fixtures.h"
#include "tests/support/recorder_probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;

namespace {

QString binary(const QString &name)
{
    return QDir(QStringLiteral(PALIMO_BINARY_DIR)).filePath(name);
}

// The units as the stand-in App reads them: key-frame byte, length, bytes.
void writeUnits(const QString &path, const std::vector<ByteVector> &units, int gop)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto length = static_cast<std::uint32_t>(units[i].size());
        const char header[5] = {static_cast<char>(i % gop == 0 ? 1 : 0), static_cast<char>(length >> 24),
                                static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                                static_cast<char>(length)};
        file.write(header, 5);
        file.write(reinterpret_cast<const char *>(units[i].data()), static_cast<qint64>(units[i].size()));
    }
}

TEST(RecorderQuit, ClosingTheProgramWhileRecordingLeavesACompleteFile)
{
    MediaFixtures fixtures;
    QTemporaryDir folder;
    const std::vector<ByteVector> units = splitAccessUnits(readFile(fixtures.h264Clip(640, 360, 90, 60, 30)));
    ASSERT_EQ(units.size(), 90u);
    const QString unitsFile = folder.filePath("units.bin");
    writeUnits(unitsFile, units, 30);
    const QString recording = folder.filePath("quit.mp4");

    QProcess desk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PALIMO_APP_LIBRARY", binary("libpalimo_recording_test_app.so"));
    environment.insert("PALIMO_TEST_RECORDING_UNITS", unitsFile);
    environment.insert("PALIMO_TEST_RECORDING_PATH", recording);
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    if (!environment.contains("DISPLAY"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    desk.setProcessEnvironment(environment);
    desk.setProcessChannelMode(QProcess::ForwardedChannels);
    desk.start(binary("palimo_desk"), {});
    ASSERT_TRUE(desk.waitForStarted(5000));
    if (!desk.waitForFinished(60'000)) {
        desk.kill();
        desk.waitForFinished(5000);
        FAIL() << "the program did not end after its window closed";
    }
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.exitCode(), 0);

    ASSERT_TRUE(QFile::exists(recording));
    const QJsonObject probe = probeMedia(recording);
    const auto video = streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u) << "ffprobe cannot read the file";
    EXPECT_EQ(video[0].value("width").toInt(), 640);
    EXPECT_EQ(packetsOf(probe, video[0].value("index").toInt()).size(), units.size());
    // Every picture decodes.
    EXPECT_EQ(decodedPictures(recording, folder.filePath("all.yuv")).size(), units.size() * 640 * 360 * 3 / 2);
}

} // namespace
