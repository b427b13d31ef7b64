#pragma once

// The real palimo_desk under the X display, shared by the runs of the whole program.

#include "app/network/tcp_receiver.h"
#include "app/security/secure_pairing_manager.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "runner/system/mac_system_plugin.h"
#include "tests/e2e/x11_pointer.h"
#include "tests/runner/window/x11_window.h"
#include "tests/support/audio_aac_fixture.h"
#include "tests/support/channel_call.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/security_await.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace palimo::test {

using namespace std::chrono_literals;

inline const QColor kClipColour(0x20, 0xC0, 0x40);
inline const QColor kFilledButton(0x8B, 0x5C, 0xF6);
inline constexpr unsigned long kSpaceKeysym = 0x20; // XK_space

inline bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

/// The middle of the widest run of `colour` in the picture: a filled button.
inline std::optional<QPoint> widestRunOf(const QImage &image, const QColor &colour, int minimumWidth)
{
    std::optional<QPoint> best;
    int bestWidth = minimumWidth - 1;
    for (int y = 0; y < image.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool inside = x < image.width() && near(image.pixelColor(x, y), colour, 4);
            if (inside && start < 0)
                start = x;
            if (!inside && start >= 0) {
                if (x - start > bestWidth) {
                    bestWidth = x - start;
                    best = QPoint((start + x) / 2, y);
                }
                start = -1;
            }
        }
    }
    return best;
}

/// Share of the picture's middle third in `colour`.
inline double shareOf(const QImage &image, const QColor &colour)
{
    int hits = 0, all = 0;
    for (int y = image.height() / 3; y < 2 * image.height() / 3; y += 2)
        for (int x = image.width() / 3; x < 2 * image.width() / 3; x += 2, ++all)
            hits += near(image.pixelColor(x, y), colour, 24) ? 1 : 0;
    return all ? double(hits) / all : 0.0;
}

inline QByteArray bytesOf(const ByteVector &unit)
{
    return QByteArray(reinterpret_cast<const char *>(unit.data()), static_cast<qsizetype>(unit.size()));
}

/// The port that the program with receiver id `receiverId` advertises over
/// DNS-SD and that takes connections. Other programs on the same machine
/// (other test runs) may advertise on loopback too; only the "id" TXT entry
/// tells ours apart.
inline std::optional<quint16> advertisedPortOf(const QString &receiverId)
{
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {"-rtp", "_palimo._tcp"});
    if (!browse.waitForFinished(20000))
        browse.kill();
    const QString entry = QStringLiteral("\"id=%1\"").arg(receiverId);
    for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split(';');
        if (fields.size() < 10 || fields[0] != "=" || !fields[9].contains(entry))
            continue;
        // Avahi may still list a program of ours that has just ended.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, fields[8].toUShort());
        if (probe.waitForConnected(2000))
            return fields[8].toUShort();
    }
    return std::nullopt;
}

/// The real palimo_desk under the X display, with its own settings folder and
/// home, the test keyring of the session, and SDL's disk audio.
class DeskProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
        ASSERT_TRUE(x11.connected());
        runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), &hostWindow);
        engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
        const auto probe = callAndWait(system, "getSecret", "receiver_id");
        if (!probe.isSuccess() && qEnvironmentVariableIsSet("PALIMO_TEST_KEYRING"))
            FAIL() << "the secret store does not answer: " << probe.debugString();
        if (!probe.isSuccess())
            GTEST_SKIP() << "needs the secret store (the test command runs one)";
        // Other tests leave their phones in the one test keyring.
        ASSERT_TRUE(callAndWait(system, "deleteSecret", "paired_devices").isSuccess());
    }

    void TearDown() override
    {
        if (desk.state() != QProcess::NotRunning) {
            desk.kill();
            desk.waitForFinished(5000);
        }
    }

    /// Pairs a phone beforehand through the real pairing manager; its credential.
    QString pairBeforehand(const QString &deviceId)
    {
        app::SecurePairingManager pairing(engine.appMessenger());
        awaitTask(pairing.initialize(), 120s);
        return awaitTask(pairing.pair(deviceId));
    }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", folder.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        environment.insert("SDL_AUDIODRIVER", "disk");
        environment.insert("SDL_DISKAUDIOFILE", audioFile());
        QDir().mkpath(folder.filePath("home"));
        if (adjustEnvironment)
            adjustEnvironment(environment);
        desk.setProcessEnvironment(environment);
        desk.setProcessChannelMode(logFile.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
        if (!logFile.isEmpty())
            desk.setStandardErrorFile(logFile);
        desk.start(program, {});
        ASSERT_TRUE(desk.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return (window = x11.findWindow(QStringLiteral("Palimo"))).has_value(); }, 20s));
    }

    QString audioFile() const { return folder.filePath("audio.raw"); }

    QImage grab() const { return QGuiApplication::primaryScreen()->grabWindow(*window).toImage(); }

    /// A port the running program advertises over DNS-SD, as a phone on the network finds it.
    /// The port this test's program advertises over DNS-SD, as a phone on
    /// the network finds it: told apart from other programs on the machine by
    /// the receiver id it keeps in the keyring.
    std::optional<quint16> advertisedPort()
    {
        engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
        const engine::MethodResult id = callAndWait(system, "getSecret", engine::Value("receiver_id"));
        if (!id.isSuccess() || !id.value.isString())
            return std::nullopt;
        return advertisedPortOf(QString::fromStdString(id.value.asString()));
    }

    void helloAccepted(Plm3Peer &phone, const QString &deviceId, const QString &credential)
    {
        phone.sendHello(deviceId, credential,
                        app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
        std::optional<Plm3Packet> packet;
        ASSERT_TRUE(waitUntil([&] { return (packet = phone.nextPacket(0ms)) && packet->type == plm3::accept; }, 10s));
    }

    /// Sends a clip's pictures at once, stamped from the time it starts, as a
    /// phone's encoder stamps them: the receiver drops pictures already late.
    void streamVideo(Plm3Peer &phone, const QString &clip)
    {
        if (!sinceFirstPicture.isValid())
            sinceFirstPicture.start();
        pts = std::max<std::int64_t>(pts, sinceFirstPicture.nsecsElapsed() / 1000);
        for (const ByteVector &unit : splitAccessUnits(readFile(clip))) {
            phone.send(plm3::h264AccessUnit, bytesOf(unit), hasNalType(unit, 5) ? 1 : 0, pts);
            pts += 33'333;
            drainEvents();
        }
    }

    void streamAudio(Plm3Peer &phone)
    {
        const auto aac = makeSineAac(folder.path().toStdString(), 48000, 2, 440, 1.0);
        ASSERT_TRUE(aac);
        QByteArray config;
        for (int shift : {24, 16, 8, 0})
            config.append(static_cast<char>((aac->sampleRate >> shift) & 0xFF));
        config.append(static_cast<char>(aac->channels)).append(3, '\0');
        config.append(reinterpret_cast<const char *>(aac->audioSpecificConfig.data()),
                      static_cast<qsizetype>(aac->audioSpecificConfig.size()));
        phone.send(plm3::aacConfig, config);
        std::int64_t audioPts = 0;
        for (const auto &frame : aac->frames) {
            phone.send(plm3::aacAccessUnit, bytesOf(frame), 0, audioPts);
            audioPts += 1024 * 1'000'000 / aac->sampleRate;
            drainEvents();
        }
    }

    /// Closes the window as its close button does: the phone hears that
    /// playback ended and the program ends with 0.
    void closeAndExpectCleanEnd(Plm3Peer &phone)
    {
        x11.requestClose(*window);
        EXPECT_TRUE(phone.waitForClose(15s));
        bool inactive = false;
        while (auto packet = phone.nextPacket(0ms))
            inactive =
                inactive || (packet->type == plm3::receiverControl && packet->payload == QByteArray("\x01\x00", 2));
        EXPECT_TRUE(inactive) << "the phone did not receive the playback-inactive control";
        // The phone's wait spins the event loop, which may already have seen the end.
        ASSERT_TRUE(waitUntil([&] { return desk.state() == QProcess::NotRunning; }, 20s))
            << "closing the window did not end the program";
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0);
    }

    double windowAspect() const
    {
        const auto frame = x11.geometry(*window);
        return frame ? double(frame->width()) / frame->height() : 0.0;
    }

    X11Client x11;
    engine::Engine engine;
    QWidget hostWindow;
    QTemporaryDir folder;
    MediaFixtures media;
    QProcess desk;
    std::optional<std::uint64_t> window;
    std::int64_t pts = 0;
    QElapsedTimer sinceFirstPicture;
    /// Changes start() makes last to the program's environment.
    std::function<void(QProcessEnvironment &)> adjustEnvironment;
    /// When set, the program's standard error (its log) goes to this file
    /// instead of the test's own.
    QString logFile;
    /// The program start() runs: the one of the build folder unless a test installs one.
    QString program = QDir(QStringLiteral(PALIMO_BINARY_DIR)).filePath(QStringLiteral("palimo_desk"));
};

inline QString solidClip(MediaFixtures &media, int width, int height)
{
    const QString out = media.path(QStringLiteral("solid_%1x%2.h264").arg(width).arg(height));
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               QStringLiteral("color=c=0x%1:size=%2x%3:rate=30").arg(kClipColour.name().mid(1)).arg(width).arg(height),
               "-frames:v",
               "30",
               "-c:v",
               "libx264",
               "-profile:v",
               "high",
               "-pix_fmt",
               "yuv420p",
               "-tune",
               "zerolatency",
               "-bf",
               "0",
               "-g",
               "30",
               "-bsf:v",
               "h264_mp4toannexb",
               "-f",
               "h264",
               "-y",
               out});
    return out;
}

} // namespace palimo::test
