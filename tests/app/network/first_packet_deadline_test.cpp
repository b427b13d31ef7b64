#include "receiver_fixture.h"

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kDeadline = 300ms;

class FirstPacketDeadline : public ReceiverFixture {
public:
    FirstPacketDeadline() { firstPacketTimeout = kDeadline; }
};

const QString kClosedLine =
    QStringLiteral("Closing the connection of 127.0.0.1: no hello or pairRequest within 0.3 s of its TLS start");

} // namespace

TEST_F(FirstPacketDeadline, APeerThatSaysNothingIsClosedAndTheNextPhoneGetsInAndStreams)
{
    auto idle = connectPeer();
    // While it holds the one slot, a phone is turned away.
    auto early = connectPeer();
    const auto busy = early->nextPacket();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->type, plm3::reject);
    EXPECT_EQ(busy->json(), (Json{{"message", "Another Android device is already streaming"}}));

    ASSERT_TRUE(idle->waitForClose(10s));
    ASSERT_TRUE(waitUntil([&] { return !connections.empty(); }));
    EXPECT_EQ(connections, std::vector<bool>{false});
    EXPECT_TRUE(log.contains(kClosedLine)) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(idle->framesReceived(), 0);

    // A phone that comes after the deadline gets the slot and streams.
    auto phone = authenticatedPeer();
    phone->send(plm3::h264AccessUnit, QByteArray("frame"), 1, 42);
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
    EXPECT_EQ(packets[0].pts(), 42);
    EXPECT_TRUE(phone->isConnected());
}

TEST_F(FirstPacketDeadline, APeerWhoseFirstFrameNeverCompletesIsClosedToo)
{
    const QByteArray hello =
        plm3Frame(plm3::hello, jsonBytes(Json{{"deviceId", "paired-phone"}, {"credential", "x"}, {"capabilities", 5}}));
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"half a length prefix", hello.left(2)},
        {"a length prefix only", hello.left(4)},
        {"a hello without its last byte", hello.chopped(1)},
        {"an invalid length, which resets the parser", plm3LengthPrefixed(0, QByteArray(8, 'x'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        const std::size_t ended = connections.size();
        auto peer = connectPeer();
        peer->write(c.bytes);
        ASSERT_TRUE(peer->waitForClose(10s));
        EXPECT_TRUE(waitUntil([&] { return log.contains(kClosedLine); }));
        // The slot is free again: its end is reported as for any connection.
        ASSERT_TRUE(waitUntil([&] { return connections.size() == ended + 1; }));
        EXPECT_FALSE(connections.back());
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(FirstPacketDeadline, TheApprovalWaitAndAQuietAuthenticatedPhoneKeepTheirTime)
{
    // A pairing that the user approves long after the deadline still completes.
    auto pairingPhone = connectPeer();
    pairingPhone->sendPairRequest(QStringLiteral("new-phone"), token(), QStringLiteral("Pixel"));
    ASSERT_TRUE(waitUntil([&] { return approvals.size() == 1; }));
    spinFor(kDeadline * 4);
    ASSERT_TRUE(answerApproval(true));
    const auto paired = pairingPhone->nextPacket();
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->type, plm3::pairAccept);
    pairingPhone->close();
    ASSERT_TRUE(pairingPhone->waitForClose());
    ASSERT_TRUE(waitUntil([&] { return !connections.empty(); }));

    // A phone that says hello and then nothing for a while keeps the slot.
    auto phone = authenticatedPeer();
    spinFor(kDeadline * 4);
    EXPECT_TRUE(phone->isConnected());
    phone->send(plm3::h264AccessUnit, QByteArray("frame"), 1, 7);
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
    EXPECT_FALSE(log.contains(kClosedLine));
    EXPECT_TRUE(errors.empty());
}
