#pragma once

// The real palimo_desk under the X display, shared by the runs of the whole program.

#include "engine/channel_names.h"
#include "tests/support/audio_aac_fixture.h"
#include "tests/support/channel_call.h"
#include "tests/support/colour_match.h"
#include "tests/support/desk/desk_run.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/security_await.h"
#include "tests/support/service_guards.h"
#include "tests/support/x11/x11_input.h"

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

/// Calls `run(y, start, end)` for each row's runs of `colour` (the pixels
/// [start, end) of row y), top to bottom, until it returns true.
inline void scanRunsOf(const QImage &image, const QColor &colour,
                       const std::function<bool(int y, int start, int end)> &run)
{
    for (int y = 0; y < image.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool inside = x < image.width() && closeTo(image.pixelColor(x, y), colour, 4);
            if (inside && start < 0)
                start = x;
            if (!inside && start >= 0) {
                if (run(y, start, x))
                    return;
                start = -1;
            }
        }
    }
}

/// The middle of the widest run of `colour` in the picture: a filled button.
inline std::optional<QPoint> widestRunOf(const QImage &image, const QColor &colour, int minimumWidth)
{
    std::optional<QPoint> best;
    int bestWidth = minimumWidth - 1;
    scanRunsOf(image, colour, [&](int y, int start, int end) {
        if (end - start > bestWidth) {
            bestWidth = end - start;
            best = QPoint((start + end) / 2, y);
        }
        return false;
    });
    return best;
}

/// Share of the picture's middle third in `colour`.
inline double shareOf(const QImage &image, const QColor &colour)
{
    int hits = 0, all = 0;
    for (int y = image.height() / 3; y < 2 * image.height() / 3; y += 2)
        for (int x = image.width() / 3; x < 2 * image.width() / 3; x += 2, ++all)
            hits += closeTo(image.pixelColor(x, y), colour, 24) ? 1 : 0;
    return all ? double(hits) / all : 0.0;
}

inline QByteArray bytesOf(const ByteVector &unit)
{
    return QByteArray(reinterpret_cast<const char *>(unit.data()), static_cast<qsizetype>(unit.size()));
}

/// The real palimo_desk under the X display, with its own settings folder and
/// home, the test keyring of the session, and SDL's disk audio.
class DeskProgram : public ::testing::Test, public DeskRun {
protected:
    void SetUp() override
    {
        const Readiness readiness = check();
        if (readiness.kind == Readiness::noDisplay)
            GTEST_SKIP() << readiness.message;
        PALIMO_NEED_KEYRING(readiness.kind != Readiness::noKeyring, readiness.message);
        ASSERT_EQ(readiness.kind, Readiness::ready) << readiness.message;
    }

    void TearDown() override { stop(); }

    void helloAccepted(Plm3Peer &phone, const QString &deviceId, const QString &credential)
    {
        ASSERT_EQ(sayHello(phone, deviceId, credential), "");
    }

    /// Waits until the widest filled button is another than `before`: a
    /// dialog's "Approve" is up. Its middle, or none in 20 s.
    std::optional<QPoint> waitForNewFilledButton(const std::optional<QPoint> &before)
    {
        std::optional<QPoint> button;
        waitUntil(
            [&] {
                drainEvents();
                button = widestRunOf(grab(), kFilledButton, 60);
                return button && button != before;
            },
            20s);
        return button && button != before ? button : std::nullopt;
    }

    /// Starts the program and lets `phone`, paired beforehand with
    /// `credential`, in through the port the program advertises (`port`).
    void startAndConnect(Plm3Peer &phone, const QString &deviceId, const QString &credential)
    {
        start();
        ASSERT_TRUE(waitUntil([&] { return (port = advertisedPort()).has_value(); }, 30s));
        ASSERT_TRUE(phone.connectTo(*port));
        helloAccepted(phone, deviceId, credential);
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
        phone.send(plm3::aacConfig, plm3AacConfig(aac->sampleRate, aac->channels, aac->audioSpecificConfig));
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
        expectCleanExit();
    }

    /// The window's close button without a phone: the program ends on its own, with 0.
    void closeAndExpectCleanExit()
    {
        x11.requestClose(*window);
        expectCleanExit();
    }

    /// The program ends on its own, with 0, once its window was asked to close.
    void expectCleanExit()
    {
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

    /// Waits until the window has the shape of a `width` x `height` video to
    /// within a pixel: the program's animated fit of the window to the video
    /// has ended. The frames on the way have other shapes, as the shape moves
    /// steadily from the window's first one to the video's, so the window
    /// stands where it stays, and whatever is centred on it stands still.
    bool waitForVideoShape(int width, int height, std::chrono::milliseconds timeout = 20s) const
    {
        return waitUntil(
            [&] {
                const auto frame = x11.geometry(*window);
                return frame && std::abs(frame->width() - double(width) * frame->height() / height) <= 1.0;
            },
            timeout);
    }

    MediaFixtures media;
    /// The port `startAndConnect` found advertised.
    std::optional<quint16> port;
    std::int64_t pts = 0;
    QElapsedTimer sinceFirstPicture;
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
