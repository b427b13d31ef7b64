#include "receiver_fixture.h"

#include "tests/support/plm3_blocking_sender.h"

#include <atomic>
#include <future>
#include <random>
#include <thread>

using namespace palimo;
using namespace palimo::test;
using Json = nlohmann::ordered_json;

namespace {

class BadInput : public ReceiverFixture {
public:
    /// A good phone still gets in and is answered: the receiver survived.
    void expectReceiverServes()
    {
        auto peer = connectPeer();
        authenticate(*peer, "paired-phone", pairedCredential);
        peer->send(plm3::ping, "alive", 0, 5);
        const auto pong = peer->nextPacket();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->payload, "alive");
        closeAndWait(std::move(peer));
    }

    /// Hangs up and waits until the receiver has seen the end of every connection.
    void closeAndWait(std::unique_ptr<Plm3Peer> peer)
    {
        peer.reset();
        ASSERT_TRUE(waitUntil([&] {
            return log.countStartingWith("Client disconnected.") == log.countStartingWith("TLS client connected: ");
        }));
    }

    /// Sends `bytes` (after an accepted hello when `authenticated`) and hangs
    /// up once they are on the wire: the receiver reads them before the end.
    void feed(const QByteArray &bytes, bool authenticated)
    {
        auto peer = connectPeer();
        if (authenticated)
            authenticate(*peer, "paired-phone", pairedCredential);
        peer->write(bytes);
        // Written out, or the receiver hung up first.
        QSslSocket &socket = peer->socket();
        ASSERT_TRUE(waitUntil([&] {
            return (socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0) ||
                   socket.state() != QAbstractSocket::ConnectedState;
        }));
        closeAndWait(std::move(peer));
    }
};

QByteArray helloWith(const Json &object)
{
    return plm3Frame(plm3::hello, jsonBytes(object));
}

} // namespace

TEST_F(BadInput, MalformedPayloadsEndOnlyTheirConnection)
{
    const QByteArray truncatedHello = helloWith(Json{{"deviceId", "paired-phone"}}).left(12);
    QByteArray deepArray = "{\"deviceId\":" + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    const std::vector<std::pair<const char *, QByteArray>> inputs = {
        {"truncated frame", truncatedHello},
        {"huge declared length", plm3LengthPrefixed(10485760, QByteArray(100, 'x'))},
        {"oversized JSON", plm3Frame(plm3::hello, "{\"deviceId\":\"" + QByteArray(70000, 'a') + "\"}")},
        {"invalid UTF-8", plm3Frame(plm3::hello, QByteArray("{\"deviceId\":\"\xC3\x28\"}"))},
        {"JSON syntax", plm3Frame(plm3::pairRequest, "{\"deviceId\":")},
        {"JSON number", plm3Frame(plm3::hello, "42")},
        {"deviceId an object", helloWith(Json{{"deviceId", Json::object()}, {"credential", "c"}, {"capabilities", 1}})},
        {"capabilities null", helloWith(Json{{"deviceId", "d"}, {"credential", "c"}, {"capabilities", nullptr}})},
        {"capabilities huge", helloWith(Json{{"deviceId", "paired-phone"},
                                             {"credential", "known-credential-0123456789abcdefghijklmnopq"},
                                             {"capabilities", 18446744073709551615ull}})},
        {"capabilities beyond 64 bits", plm3Frame(plm3::hello, "{\"deviceId\":\"d\",\"credential\":\"c\","
                                                               "\"capabilities\":1e400}")},
        {"deeply nested", plm3Frame(plm3::hello, deepArray)},
        {"NUL in text", plm3Frame(plm3::pairRequest, QByteArray("{\"deviceId\":\"a\\u0000b\",\"token\":\"\\u0000\"}"))},
        {"header only", plm3LengthPrefixed(16, plm3Packet(plm3::hello, {}))},
    };
    for (const auto &[name, bytes] : inputs) {
        SCOPED_TRACE(name);
        feed(bytes, false);
    }
    expectReceiverServes();
    // The same after authentication, where media payloads are opaque.
    feed(plm3Frame(plm3::streamStats, QByteArray("\xFF\xFE", 2)), true);
    feed(plm3Frame(plm3::aacConfig, ""), true);
    feed(plm3LengthPrefixed(-5) + plm3LengthPrefixed(0), true);
    expectReceiverServes();
}

TEST_F(BadInput, RandomAndMutatedStreamsNeverCrashOrHang)
{
    std::mt19937 random(20261215);
    const QByteArray valid = helloWith(Json{{"deviceId", "paired-phone"},
                                            {"credential", "known-credential-0123456789abcdefghijklmnopq"},
                                            {"capabilities", 5}}) +
                             plm3Frame(plm3::h264Config, QByteArray(40, 1)) +
                             plm3Frame(plm3::h264AccessUnit, QByteArray(3000, 2), 1, 33) +
                             plm3Frame(plm3::ping, "p", 0, 1) + plm3Frame(plm3::streamStats, "{\"fps\":30}");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes;
        if (round % 2 == 0) {
            bytes.resize(static_cast<qsizetype>(1 + random() % 70000));
            for (char &b : bytes)
                b = static_cast<char>(random());
        } else {
            bytes = valid;
            for (int flips = 1 + random() % 6; flips > 0; --flips)
                bytes[static_cast<qsizetype>(random() % bytes.size())] = static_cast<char>(random());
        }
        feed(bytes, round % 4 == 3);
    }
    expectReceiverServes();
}

TEST_F(BadInput, GarbageFromARefusedSecondPhoneDoesNotReachTheFirst)
{
    auto first = authenticatedPeer();
    auto second = connectPeer();
    second->write(QByteArray(5000, '\xFF'));
    ASSERT_TRUE(second->waitForClose());
    first->send(plm3::h264AccessUnit, "frame", 1, 77);
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
    EXPECT_EQ(packets[0].pts(), 77);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(log.countStartingWith("ERROR: Invalid frame length"), 0);
}

TEST_F(BadInput, ABrokenTlsStreamIsReportedAsASocketError)
{
    std::atomic<bool> connected{false}, sent{false};
    std::promise<void> release;
    std::thread phone([&, released = release.get_future()] {
        Plm3BlockingSender sender;
        connected = sender.connect(port);
        // A TLS record header announcing an unknown content type, then junk.
        sent = connected && sender.writeRawToTcp(QByteArray("\x63\x03\x03\x00\x10", 5) + QByteArray(16, 'j'));
        released.wait(); // hold the connection until the receiver has seen the junk
    });
    EXPECT_TRUE(waitUntil([&] { return log.countStartingWith("Client socket error: ") > 0; }));
    release.set_value();
    phone.join();
    ASSERT_TRUE(connected && sent);
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == 1; }));
    drainEvents();
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors[0].startsWith("TCP client error: ")) << errors[0].toStdString();
    EXPECT_TRUE(log.contains("PLM3 protocol error: " + errors[0]));
    expectReceiverServes();
}
