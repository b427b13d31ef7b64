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
#include <optional>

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

bool isMountPoint(const QString &path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == QFile::encodeName(path))
            return true;
    }
    return false;
}

/// A disk that stops answering: the test's own FUSE filesystem
/// (stalling_disk) mounted at a folder, in which files can be created and
/// every write waits. Unmounted at the end, also when the test fails.
class StallingDisk {
public:
    explicit StallingDisk(const QString &folder)
    {
        QDir().mkpath(folder);
        _folder = QDir(folder).canonicalPath();
        _helper.start(binary("palimo_stalling_disk"), {_folder});
        _mounted = said("mounted");
    }
    ~StallingDisk() { unmount(); }
    StallingDisk(const StallingDisk &) = delete;
    StallingDisk &operator=(const StallingDisk &) = delete;

    QString folder() const { return _folder; }
    bool mounted() const { return _mounted; }
    /// The helper ended saying that the machine refused the mount.
    bool refused() const
    {
        return !_mounted && _helper.exitStatus() == QProcess::NormalExit && _helper.exitCode() == 2;
    }
    /// Whether the filesystem has held a write. It says so before it answers
    /// anything else, so once the writer's program has ended the line is there.
    bool heldAWrite()
    {
        _helper.waitForReadyRead(0);
        _said += _helper.readAllStandardOutput();
        return _said.contains("holding writes\n");
    }
    std::string log() { return (_said + _helper.readAllStandardError()).toStdString(); }

    /// Unmounts and ends the helper: true when the unmount was not refused
    /// (nothing held a file open) and nothing of the mount is left.
    bool unmount()
    {
        if (_helper.state() == QProcess::NotRunning)
            return false;
        const bool unmounted = QProcess::execute("fusermount3", {"-u", _folder}) == 0;
        if (!unmounted)
            _helper.terminate(); // its own unmount, lazy: once its files are closed
        if (!_helper.waitForFinished(10'000)) {
            _helper.kill();
            _helper.waitForFinished(10'000);
            QProcess::execute("fusermount3", {"-u", "-z", _folder});
        }
        _mounted = false;
        return unmounted && _helper.exitStatus() == QProcess::NormalExit && _helper.exitCode() == 0 &&
               !isMountPoint(_folder);
    }

private:
    // Waits for `line` on the helper's output, or for its end.
    bool said(const QByteArray &line)
    {
        while (!_said.contains(line + '\n')) {
            if (!_helper.waitForReadyRead(30'000))
                return false;
            _said += _helper.readAllStandardOutput();
        }
        return true;
    }

    QString _folder;
    QProcess _helper;
    QByteArray _said;
    bool _mounted = false;
};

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
    // The recording goes to a disk whose writes wait, and adb hangs on the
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
    std::optional<StallingDisk> disk;
    if (quit.stalled) {
        disk.emplace(folder.filePath("disk"));
        if (disk->refused())
            GTEST_SKIP() << "the machine does not let this test mount a FUSE filesystem (needs /dev/fuse and the "
                            "right to mount):\n"
                         << disk->log();
        ASSERT_TRUE(disk->mounted()) << "the stalling disk did not start:\n" << disk->log();
    }
    const QString recording = QDir(quit.stalled ? disk->folder() : folder.path()).filePath("quit.mp4");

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
        EXPECT_TRUE(disk->heldAWrite()) << "the writer never stalled:\n" << disk->log();
        EXPECT_TRUE(disk->unmount()) << "the stalling disk is left mounted at " << disk->folder().toStdString() << ":\n"
                                     << disk->log();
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
