#include "tests/support/receiver_session_fixture.h"

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

TEST_F(ReceiverSessionTest, TeardownLetsGoOfTheHostClientsThenTellsThePhoneAndClosesTheReceiver)
{
    host.pairDevice(kPhoneId, kCredential);
    startReceiver();
    Plm3Peer &peer = connectPhone();
    controlsReceived(3); // what the accepted connection sent
    // The phone streams: parameter sets and a key frame reach the decoder.
    const int decodedBefore = host.count("media_decoder decodeVideo");
    peer.send(plm3::h264Config, QByteArray("\x00\x00\x00\x01\x67\x42\x00\x1f\x00\x00\x00\x01\x68\xce\x3c\x80", 16));
    peer.send(plm3::h264AccessUnit, QByteArray("\x00\x00\x00\x01\x65\x88\x84\x00", 8), 1, 0);
    ASSERT_TRUE(waitUntil([&] { return host.count("media_decoder decodeVideo") == decodedBefore + 2; }));
    const int port = *session->tcpReceiver()->localPort();
    host.clear();

    session->dispose();
    EXPECT_FALSE(session->mounted());
    ASSERT_TRUE(peer.waitForClose());
    ASSERT_TRUE(waitUntil([&] { return host.count("usb_transport_events cancel") == 1; }));

    EXPECT_EQ(host.names(), (std::vector<std::string>{
                                "media_recorder_events cancel", // the recorder client's events
                                "media_decoder_events cancel",  // the decoder client's, then the decoder
                                "media_decoder dispose",
                                "usb_transport stopUsb", // the USB tunnel, then the USB client's events
                                "usb_transport_events cancel",
                            }));
    // The phone hears once that playback is inactive, before the receiver closes
    // its connection (so all it was sent has arrived); the service is withdrawn
    // from DNS-SD.
    EXPECT_EQ(controlsReceived(1), std::vector<std::string>{"playbackActive false"});
    EXPECT_EQ(registrar->calls, (std::vector<std::string>{"register", "unregister"}));
    EXPECT_FALSE(session->tcpReceiver()->localPort());
    Plm3Peer late;
    EXPECT_TRUE(late.refusedAt(static_cast<quint16>(port)));
}

TEST_F(ReceiverSessionTest, NothingReachesTheSessionOrItsScreenAfterTeardown)
{
    startReceiver();
    session->dispose();
    drainEvents();
    const int before = rebuilds;
    const auto callsBefore = host.calls.size();
    const int clientChangesBefore = screen.clientChanges;

    // The host's menu action reaches nobody; decoder events change nothing.
    host.sendMenuAction("toggleMute");
    host.sendDecoderEvent({{"event", "ready"}, {"textureId", 7}, {"width", 1080}, {"height", 2400}});
    drainEvents();
    EXPECT_EQ(rebuilds, before);
    EXPECT_EQ(host.calls.size(), callsBefore);
    EXPECT_EQ(screen.clientChanges, clientChangesBefore); // so the window is not fitted either
    EXPECT_EQ(screen.menuActions, 0);
}

TEST_F(ReceiverSessionTest, ATeardownDuringStartUpEndsTheStartUpAtItsNextStep)
{
    bool disposedDuringStartUp = false;
    host.onCall = [&](const std::string &name) {
        if (name == "mac_system setAlwaysOnTop" && session->mounted()) {
            session->dispose();
            disposedDuringStartUp = true;
        }
    };
    startSession();
    ASSERT_TRUE(waitUntil([&] { return disposedDuringStartUp; }));
    // The start-up holds the session until it ends.
    ASSERT_TRUE(waitUntil([&] { return session.use_count() == 1; })) << "the start-up does not end";
    EXPECT_EQ(host.count("media_decoder create"), 0);
    EXPECT_FALSE(session->receiverStarted());
    EXPECT_TRUE(registrar->calls.empty());
    EXPECT_FALSE(log.countStartingWith(QStringLiteral("Unable to start")));
}

TEST_F(ReceiverSessionTest, ApprovalRequestsGoToTheScreenWhileAttachedAndAreRejectedAfterwards)
{
    startReceiver();
    auto request = std::make_shared<app::PairingApprovalRequest>(QStringLiteral("Pixel"), QStringLiteral("a b c d"));
    session->showPairingApproval(request);
    ASSERT_EQ(screen.approvals.size(), 1u);
    EXPECT_EQ(screen.approvals.front(), request);
    EXPECT_FALSE(request->isAnswered());

    session->dispose();
    auto late = std::make_shared<app::PairingApprovalRequest>(QStringLiteral("Pixel"), QStringLiteral("a b c d"));
    session->showPairingApproval(late);
    EXPECT_EQ(screen.approvals.size(), 1u);
    EXPECT_EQ(late->answer(), false);
}
