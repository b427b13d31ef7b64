#include "receiver_fixture.h"

#include <string>

using namespace palimo;
using namespace palimo::test;
using Json = nlohmann::ordered_json;

namespace {

class Framing : public ReceiverFixture {};

/// One write of the phone. With `waitForLog` set, the next write waits until
/// the receiver has logged that line, so the two cannot arrive as one chunk.
struct Write {
    QByteArray bytes;
    QString waitForLog = {};
};

QByteArray media(std::int64_t pts, qsizetype size = 3)
{
    return plm3Frame(plm3::aacAccessUnit, QByteArray(size, 'a'), 0, pts);
}

QString invalidLength(std::int64_t length)
{
    return QStringLiteral("ERROR: Invalid frame length %1, resetting parser").arg(length);
}

} // namespace

TEST_F(Framing, FramesAreCutOutOfTheStreamWhateverTheChunks)
{
    struct Case {
        const char *name;
        bool authenticated; // start from an accepted hello, else from a new connection
        std::vector<Write> writes;
        std::vector<std::int64_t> published; // pts of the packets on packetStream
        std::vector<std::uint8_t> replies;   // packet types the phone gets back
        QStringList logLines;
        std::string error;            // empty: the connection stays open
        bool approvalPending = false; // a pairRequest goes first, in the first write
    };
    const QByteArray frame = media(7);
    const QByteArray pairedHello =
        plm3Frame(plm3::hello, jsonBytes(Json{{"deviceId", "paired-phone"},
                                              {"credential", "known-credential-0123456789abcdefghijklmnopq"},
                                              {"capabilities", 5}}));
    const QByteArray largest =
        plm3LengthPrefixed(10485760, plm3Packet(plm3::h264AccessUnit, QByteArray(10485744, 'v'), 0, 99));

    std::vector<Case> cases = {
        {"prefix split after 1 byte", true, {{frame.left(1)}, {frame.mid(1)}}, {7}, {}, {}, {}},
        {"prefix split after 3 bytes", true, {{frame.left(3)}, {frame.mid(3, 2)}, {frame.mid(5)}}, {7}, {}, {}, {}},
        {"every byte on its own", true, {}, {7}, {}, {}, {}},
        {"body split in three", true, {{frame.left(10)}, {frame.mid(10, 6)}, {frame.mid(16)}}, {7}, {}, {}, {}},
        {"two frames in one chunk", true, {{media(1) + media(2)}}, {1, 2}, {}, {}, {}},
        {"frame and the next prefix in one chunk",
         true,
         {{media(1) + media(2).left(2)}, {media(2).mid(2)}},
         {1, 2},
         {},
         {},
         {}},
        {"length 0",
         true,
         {{plm3LengthPrefixed(0, frame), invalidLength(0)}, {media(3)}},
         {3},
         {},
         {invalidLength(0)},
         {}},
        {"length -1",
         true,
         {{plm3LengthPrefixed(-1, frame), invalidLength(-1)}, {media(4)}},
         {4},
         {},
         {invalidLength(-1)},
         {}},
        {"length 10485761",
         true,
         {{plm3LengthPrefixed(10485761), invalidLength(10485761)}, {media(5)}},
         {5},
         {},
         {invalidLength(10485761)},
         {}},
        {"length exactly 10485760", true, {{largest}}, {99}, {}, {}, {}},
        {"length below the header",
         true,
         {{plm3LengthPrefixed(15, QByteArray(15, 'P'))}},
         {},
         {},
         {},
         "PLM3 packet is shorter than its header"},
        {"error in the second of three frames",
         true,
         {{media(1) + plm3Frame(11, "") + media(3)}},
         {1},
         {},
         {},
         "Unknown PLM3 packet type 11"},
        {"ping answered in order between media",
         true,
         {{media(1) + plm3Frame(plm3::ping, "p", 0, 2) + media(3)}},
         {1, 3},
         {plm3::pong},
         {},
         {}},
        {"hello waits behind a pending approval",
         false,
         {{pairedHello + media(8)}},
         {8},
         {plm3::pairAccept, plm3::accept},
         {},
         {},
         true},
    };
    for (int i = 0; i < frame.size(); ++i)
        cases[2].writes.push_back({frame.mid(i, 1)});

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        pairing->rotatePairingQr();
        if (c.approvalPending) {
            const Json request{{"deviceId", "other-phone"}, {"token", token().toStdString()}};
            c.writes[0].bytes.prepend(plm3Frame(plm3::pairRequest, jsonBytes(request)));
        }
        log.clear();
        packets.clear();
        errors.clear();
        auto peer = connectPeer();
        if (c.authenticated)
            authenticate(*peer, "paired-phone", pairedCredential);

        for (const Write &w : c.writes) {
            peer->write(w.bytes);
            // Each write reaches the receiver on its own: out of the peer's
            // socket, then read on the turns of the loop that follow.
            QSslSocket &socket = peer->socket();
            ASSERT_TRUE(waitUntil([&] { return socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0; }));
            drainEvents();
            if (!w.waitForLog.isEmpty()) {
                ASSERT_TRUE(waitUntil([&] { return log.contains(w.waitForLog); }));
            }
        }
        if (c.approvalPending) {
            ASSERT_TRUE(waitUntil([&] { return approvals.size() > answered; }));
            // Nothing behind the pairRequest, which came in the same write, is
            // handled while the user decides.
            drainEvents();
            EXPECT_EQ(peer->framesReceived(), 0);
            EXPECT_TRUE(packets.empty());
            ASSERT_TRUE(answerApproval(true));
        }

        if (!c.error.empty()) {
            ASSERT_TRUE(peer->waitForClose());
            ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
            EXPECT_EQ(errors, std::vector<QString>{QString::fromStdString(c.error)});
        } else {
            // A ping after the case shows the connection is open and has handled
            // everything before it.
            peer->send(plm3::ping, "end", 0, -1);
            ASSERT_TRUE(waitUntil([&] { return !peer->pending().empty() && peer->pending().back().pts == -1; },
                                  std::chrono::seconds(20)));
            EXPECT_TRUE(errors.empty());
        }
        drainEvents();
        std::vector<std::int64_t> published;
        for (const app::MediaPacket &p : packets)
            published.push_back(p.pts());
        EXPECT_EQ(published, c.published);
        std::vector<std::uint8_t> replies;
        for (const Plm3Packet &p : peer->pending()) {
            if (p.pts != -1)
                replies.push_back(p.type);
        }
        EXPECT_EQ(replies, c.replies);
        for (const QString &line : c.logLines)
            EXPECT_EQ(log.lines().count(line), 1) << line.toStdString();
        if (c.logLines.isEmpty()) {
            EXPECT_EQ(log.countStartingWith("ERROR: Invalid frame length"), 0);
        }
        if (std::string(c.name) == "length exactly 10485760") {
            EXPECT_EQ(packets.at(0).payload().size(), 10485744u);
        }

        peer.reset();
        ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == 1; }));
    }
}
