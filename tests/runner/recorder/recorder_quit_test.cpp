#include "tests/support/media_fixtures.h"
#include "tests/support/recorder_probe.h"
#include "tests/support/usb_fake_adb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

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

struct QuitCase {
    const char *name;
    // The recording goes to a FIFO that nobody reads, and adb hangs on the
    // tunnel's removal: neither the recording's finish nor the removal ends.
    bool stalled;
};

void PrintTo(const QuitCase &quit, std::ostream *out)
{
    *out << quit.name;
}

class RecorderAndTunnelQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(RecorderAndTunnelQuit, QuittingFinishesTheRecordingAndRemovesTheTunnelWithinOneBudget)
{
    const QuitCase quit = GetParam();
    MediaFixtures fixtures;
    QTemporaryDir folder;
    const std::vector<ByteVector> units = splitAccessUnits(readFile(fixtures.h264Clip(640, 360, 90, 60, 30)));
    const QString unitsFile = folder.filePath("units.bin");
    writeUnits(unitsFile, units, 30);
    const QString recording = folder.filePath("quit.mp4");
    if (quit.stalled) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(recording).constData(), 0600), 0);
    }

    test::FakeAdb adb;
    adb.addDevices({QStringLiteral("R58M123 device usb:1-1 model:Pixel")});
    adb.add(QStringLiteral("reverse-remove"), {}); // before the install
    adb.add(QStringLiteral("reverse-remove"), {.hang = quit.stalled});
    {
        QSettings settings(folder.filePath("config/Palimo/palimo_desk.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("PalimoAdbPath"), adb.program());
    }

    QProcess desk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PALIMO_APP_LIBRARY", binary("libpalimo_recording_test_app.so"));
    environment.insert("PALIMO_TEST_RECORDING_UNITS", unitsFile);
    environment.insert("PALIMO_TEST_RECORDING_PATH", recording);
    environment.insert("PALIMO_TEST_USB_SERIAL", "R58M123");
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    if (!environment.contains("DISPLAY"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    desk.setProcessEnvironment(environment);
    desk.setProcessChannelMode(QProcess::SeparateChannels);
    desk.setReadChannel(QProcess::StandardError);
    desk.start(binary("palimo_desk"), {});
    ASSERT_TRUE(desk.waitForStarted(5000));
    // The stand-in App says when it closes the window.
    QByteArray log;
    QElapsedTimer sinceClose;
    while (!sinceClose.isValid() && desk.waitForReadyRead(60'000)) {
        log += desk.readAllStandardError();
        if (log.contains("closing the window"))
            sinceClose.start();
    }
    ASSERT_TRUE(sinceClose.isValid()) << "the window was never closed:\n" << log.toStdString();
    const bool ended = desk.waitForFinished(60'000);
    const qint64 endedAfter = sinceClose.elapsed();
    if (!ended) {
        desk.kill();
        desk.waitForFinished(5000);
    }
    log += desk.readAllStandardError();
    std::cout << quit.name << ": the program ended " << endedAfter << " ms after its window closed" << std::endl;
    ASSERT_TRUE(ended) << "the program did not end after its window closed";
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(desk.exitCode(), 0);

    const QList<QStringList> calls = adb.calls();
    const QStringList removal{"-s", "R58M123", "reverse", "--remove", "tcp:52743"};
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), removal); // the last thing adb was asked
    EXPECT_EQ(calls.count(removal), 2);
    if (quit.stalled) {
        // The one budget of five seconds, not the sum of each part's own.
        EXPECT_LT(endedAfter, 6000);
        const qint64 hung = adb.hungPid();
        ASSERT_GT(hung, 0);
        EXPECT_NE(::kill(static_cast<pid_t>(hung), 0), 0) << "the hung adb outlived the program";
        return;
    }
    const QJsonObject probe = probeMedia(recording);
    const auto video = streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u) << "ffprobe cannot read the file";
    EXPECT_EQ(packetsOf(probe, video[0].value("index").toInt()).size(), units.size());
    EXPECT_EQ(decodedPictures(recording, folder.filePath("all.yuv")).size(), units.size() * 640 * 360 * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Quit, RecorderAndTunnelQuit,
                         ::testing::Values(QuitCase{"writer and adb answer", false},
                                           QuitCase{"stalled writer and hung adb", true}),
                         [](const auto &info) { return std::string(info.param.stalled ? "Stalled" : "Answering"); });

} // namespace
