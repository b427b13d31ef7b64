#include "app/main/channels/media_decoder_controller.h"
#include "app/main/preference_store.h"
#include "app/network/tcp_receiver.h"
#include "app/security/secure_pairing_manager.h"
#include "app/ui/receiver/receiver_view_state.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/usb/usb_transport_plugin.h"
#include "runner/video/h264_nal_parser.h"
#include "tests/support/avahi_browse.h"
#include "tests/support/channel_call.h"
#include "tests/support/event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/security_await.h"
#include "tests/support/service_guards.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// The receiver screen's state over the real decoder, system, recorder and USB
/// plugins in one process: real keyring, real Avahi, SDL's disk audio.
class ReceiverStateWithHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", qPrintable(folder.filePath(QStringLiteral("audio.raw"))), 1);
        window.resize(800, 600);
        window.show();
        runner::MediaDecoderPlugin::registerWith(engine.registrarFor("MediaDecoderPlugin"));
        runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), &window);
        runner::MediaRecorderPlugin::registerWith(engine.registrarFor("MediaRecorderPlugin"));
        runner::UsbTransportPlugin::registerWith(engine.registrarFor("UsbTransportPlugin"),
                                                 runner::AdbLocator(runner::UsbSettings()), &window);

        engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
        const auto probe = callAndWait(system, "getSecret", "receiver_id");
        PALIMO_NEED_KEYRING(probe.isSuccess(), probe.debugString());
        PALIMO_NEED_AVAHI();

        // A phone paired beforehand through the real pairing manager.
        app::SecurePairingManager pairing(engine.appMessenger());
        awaitTask(pairing.initialize(), 120s);
        credential = awaitTask(pairing.pair(QStringLiteral("host-test-phone")));
    }

    void TearDown() override
    {
        if (state && state->mounted())
            state->dispose();
        // Running actions hold the state or its session.
        waitUntil(
            [&] { return !state || (state.use_count() == 1 && state->session().weak_from_this().use_count() == 1); },
            10s);
        state.reset();
        drainEvents();
    }

    void startReceiver()
    {
        app::ReceiverStateEnvironment environment{engine.appMessenger()};
        environment.preferences =
            std::make_shared<app::PreferenceStore>(folder.filePath(QStringLiteral("preferences.ini")));
        state = app::ReceiverViewState::create(environment);
        state->start();
        ASSERT_TRUE(waitUntil([&] { return state->session().receiverStarted(); }, 60s))
            << log.lines().join('\n').toStdString();
    }

    engine::Engine engine;
    QWidget window;
    QTemporaryDir folder;
    QString credential;
    std::shared_ptr<app::ReceiverViewState> state;
    LogCapture log;
    MediaFixtures fixtures;
};

} // namespace

TEST_F(ReceiverStateWithHost, StartsListensAdvertisesPlaysAndTearsDown)
{
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    EXPECT_EQ(log.countStartingWith(QStringLiteral("Unable to start")), 0);
    EXPECT_FALSE(state->showPairingQr()); // a phone is paired
    const int port = *state->session().tcpReceiver()->localPort();
    const std::int64_t textureId = *state->session().decoder().textureId();
    EXPECT_NE(engine.textures().source(textureId), nullptr);
    EXPECT_EQ(browsedServicesOn(port).size(), 1);

    // The paired phone connects and streams a portrait clip.
    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(static_cast<quint16>(port)));
    phone.sendHello(QStringLiteral("host-test-phone"), credential,
                    app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
    auto accepted = phone.nextPacket();
    ASSERT_TRUE(accepted && accepted->type == plm3::accept);
    ASSERT_TRUE(waitUntil([&] { return state->session().connected(); }));
    const QString clip = fixtures.h264Clip(360, 640, 30);
    std::int64_t pts = 0;
    for (const ByteVector &unit : splitAccessUnits(readFile(clip))) {
        phone.send(plm3::h264AccessUnit,
                   QByteArray(reinterpret_cast<const char *>(unit.data()), static_cast<qsizetype>(unit.size())),
                   hasNalType(unit, 5) ? 1 : 0, pts);
        pts += 33'333;
        drainEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return state->session().decoder().hasFrame(); }, 20s));
    EXPECT_EQ(state->session().decoder().width(), 360);
    EXPECT_EQ(state->session().decoder().height(), 640);
    // Auto-rotate fits the window to the video's aspect ratio.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QRect frame = window.frameGeometry();
            return std::abs(double(frame.width()) / frame.height() - 360.0 / 640.0) < 0.01;
        },
        10s))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();

    state->dispose();
    ASSERT_TRUE(phone.waitForClose(10s));
    bool inactive = false;
    while (auto packet = phone.nextPacket(0ms))
        inactive = inactive || (packet->type == plm3::receiverControl && packet->payload == QByteArray("\x01\x00", 2));
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(waitUntil([&] { return engine.textures().source(textureId) == nullptr; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return browsedServicesOn(port).isEmpty(); }, 20s));
}

TEST_F(ReceiverStateWithHost, ThePhoneIsAskedForTheKeyFrameItsPicturesWaitForAndThePictureMovesAtIt)
{
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(static_cast<quint16>(*state->session().tcpReceiver()->localPort())));
    phone.sendHello(QStringLiteral("host-test-phone"), credential,
                    app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
    ASSERT_TRUE(waitUntil([&] { return state->session().connected(); }));

    // What the receiver asked of the phone so far, beside everything else it sent.
    int requests = 0;
    const auto readRequests = [&] {
        while (auto packet = phone.nextPacket(0ms)) {
            if (packet->type == plm3::receiverControl && packet->payload.contains("requestIdr"))
                ++requests;
        }
        return requests;
    };
    // The accepted phone is asked once at the start, as always.
    ASSERT_TRUE(waitUntil([&] { return readRequests() == 1; }, 10s));

    // The phone streams, then turns: the new parameter sets come, but its
    // next pictures need an IDR it would send only seconds later.
    const auto portrait = splitAccessUnits(readFile(fixtures.h264Clip(360, 640, 10, 30, 30)));
    const auto landscape = splitAccessUnits(readFile(fixtures.h264Clip(640, 360, 30, 30, 30)));
    // At the stream's own pace, so that nothing waits for the backlog gate,
    // stamped with the time since the start as a phone's encoder stamps them.
    const auto start = std::chrono::steady_clock::now();
    const auto send = [&](const ByteVector &unit) {
        const auto pts =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        phone.send(plm3::h264AccessUnit,
                   QByteArray(reinterpret_cast<const char *>(unit.data()), static_cast<qsizetype>(unit.size())),
                   hasNalType(unit, 5) ? 1 : 0, pts);
        waitUntil([] { return false; }, 33ms);
    };
    for (const ByteVector &unit : portrait)
        send(unit);
    ASSERT_TRUE(waitUntil([&] { return state->session().decoder().hasFrame(); }, 20s));
    std::vector<ByteVector> parameterSets;
    for (const auto &unit : runner::H264NalParser::splitAnnexB(landscape[0])) {
        if (runner::H264NalParser::unitType(unit) == 7 || runner::H264NalParser::unitType(unit) == 8)
            parameterSets.push_back(unit);
    }
    send(annexB(parameterSets));
    for (std::size_t i = 10; i < 15; ++i)
        send(landscape[i]);
    ASSERT_TRUE(waitUntil([&] { return readRequests() == 2; }, 10s));
    EXPECT_FALSE(state->session().decoder().hasFrame());

    // The phone answers with an IDR at its next picture, and goes on from it.
    for (std::size_t i = 0; i < 8; ++i)
        send(landscape[i]);
    ASSERT_TRUE(waitUntil([&] { return state->session().decoder().hasFrame(); }, 20s));
    EXPECT_EQ(state->session().decoder().width(), 640);
    // Nothing waits for a key frame any more: no further request.
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(readRequests(), 2);
}
