#include "receiver_fixture.h"

#include <QElapsedTimer>

using namespace palimo;
using namespace palimo::test;

namespace {

class ReceiverControl : public ReceiverFixture {
public:
    /// Runs all three senders; true only when every one returned `expected`.
    bool allSendersReturn(bool expected)
    {
        return awaitTask(receiver->sendPlaybackActive(true)) == expected &&
               awaitTask(receiver->sendQualityPreset("high")) == expected &&
               awaitTask(receiver->requestIdr()) == expected;
    }
};

} // namespace

TEST_F(ReceiverControl, NothingIsSentWithoutACapableAuthenticatedPhone)
{
    EXPECT_TRUE(allSendersReturn(false)); // no phone

    auto peer = connectPeer(); // not authenticated yet
    EXPECT_TRUE(allSendersReturn(false));
    // The answer to its hello comes after whatever was sent to it before:
    // "accept" is the first packet it gets.
    authenticate(*peer, "paired-phone", pairedCredential, 1 | 2 | 8); // every bit but receiverControl
    EXPECT_EQ(peer->framesReceived(), 1);

    EXPECT_TRUE(allSendersReturn(false));
    // The same for the answer to a ping.
    peer->send(plm3::ping, "after", 0, -1);
    const auto pong = peer->nextPacket();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->type, plm3::pong);
    EXPECT_EQ(pong->pts, -1);
}

TEST_F(ReceiverControl, ACapablePhoneGetsEachFormExactly)
{
    auto peer = authenticatedPeer(5);
    EXPECT_TRUE(awaitTask(receiver->requestIdr()));
    EXPECT_TRUE(awaitTask(receiver->sendQualityPreset("high")));
    EXPECT_TRUE(awaitTask(receiver->sendPlaybackActive(true)));
    EXPECT_TRUE(awaitTask(receiver->sendPlaybackActive(false)));
    const std::vector<QByteArray> expected = {
        "{\"command\":\"requestIdr\"}",
        "{\"command\":\"qualityPreset\",\"value\":\"high\"}",
        QByteArray("\x01\x01", 2),
        QByteArray("\x01\x00", 2),
    };
    for (const QByteArray &payload : expected) {
        const auto packet = peer->nextPacket();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->type, plm3::receiverControl);
        EXPECT_EQ(packet->flags, 0);
        EXPECT_EQ(packet->pts, 0);
        EXPECT_EQ(packet->payload, payload);
    }
}

TEST_F(ReceiverControl, StopTellsThePhoneClosesEverythingAndIsFinal)
{
    auto peer = authenticatedPeer(5);
    bool packetsDone = false;
    receiver->packetStream().listen([](const app::MediaPacket &) {}, [&] { packetsDone = true; });
    drainEvents();
    const std::size_t connectionEvents = connections.size();

    awaitTask(receiver->stop());
    EXPECT_FALSE(receiver->localPort().has_value());
    EXPECT_TRUE(packetsDone);
    const auto inactive = peer->nextPacket();
    ASSERT_TRUE(inactive);
    EXPECT_EQ(inactive->type, plm3::receiverControl);
    EXPECT_EQ(inactive->payload, QByteArray("\x01\x00", 2));
    ASSERT_TRUE(peer->waitForClose());
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == 1; }));
    drainEvents();
    // The late end of the connection adds nothing to the closed streams.
    EXPECT_EQ(connections.size(), connectionEvents);

    // Nobody listens any more.
    auto late = std::make_unique<Plm3Peer>();
    EXPECT_TRUE(late->refusedAt(port));
}

TEST_F(ReceiverControl, StopEndsInBoundedTimeWhenThePhoneStopsReading)
{
    auto peer = authenticatedPeer(5);
    peer->stopReading();
    // Pongs the phone never takes: more than the kernel buffers of both ends hold.
    const QByteArray payload(1 << 20, 'p');
    for (int i = 0; i < 24; ++i)
        peer->send(plm3::ping, payload, 0, i);
    peer->sendJson(plm3::streamStats, {{"fps", 1}}); // handled after every ping
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }, std::chrono::seconds(30)));

    QElapsedTimer clock;
    clock.start();
    awaitTask(receiver->stop(), app::TcpReceiver::kSendGrace * 4);
    EXPECT_GE(clock.elapsed(), app::TcpReceiver::kSendGrace.count() * 9 / 10); // it did wait for the phone
    EXPECT_TRUE(log.contains("Unable to send receiver control: The phone did not take the data within 5000 ms"))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(receiver->localPort().has_value());
    // The phone that takes nothing is cut off.
    EXPECT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == 1; }));
}
