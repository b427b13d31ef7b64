#include "receiver_fixture.h"

#include <functional>
#include <string>

using namespace palimo;
using namespace palimo::test;
using Json = nlohmann::ordered_json;

namespace {

class Handshake : public ReceiverFixture {};

std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace

TEST_F(Handshake, NewPhonePairsAfterApprovalThenAuthenticatesWithItsCredential)
{
    auto peer = connectPeer();
    const QString firstToken = token();
    peer->sendPairRequest("new-phone", firstToken); // no deviceName
    QString shownName;
    ASSERT_TRUE(answerApproval(true, &shownName));
    EXPECT_EQ(shownName, "Android device");
    EXPECT_EQ(approvals[0]->safetyWords(), app::SecurePairingManager::safetyWords(pairing->identity()->fingerprint()));

    auto pairAccept = peer->nextPacket();
    ASSERT_TRUE(pairAccept);
    EXPECT_EQ(pairAccept->type, plm3::pairAccept);
    EXPECT_EQ(pairAccept->flags, 0);
    EXPECT_EQ(pairAccept->pts, 0);
    const Json reply = pairAccept->json();
    EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"receiverId", "credential", "fingerprint"}));
    EXPECT_EQ(reply["receiverId"], receiverId);
    EXPECT_EQ(reply["fingerprint"], pairing->identity()->fingerprint().toStdString());
    const QString credential = QString::fromStdString(reply["credential"].get<std::string>());
    EXPECT_EQ(credential.size(), 43);
    EXPECT_EQ(pairing->credentialFor("new-phone"), credential);
    EXPECT_NE(token(), firstToken);   // the token that paired is used up
    EXPECT_TRUE(connections.empty()); // not authenticated yet

    peer->sendHello("new-phone", credential, 5);
    auto accept = peer->nextPacket();
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->type, plm3::accept);
    EXPECT_EQ(accept->payload.toStdString(), std::string("{\"capabilities\":5,\"receiverId\":\"") + receiverId + "\"}");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    // The test phone reaches the listener over loopback, as a USB tunnel does.
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "transport: usb"}));
    EXPECT_EQ(approvals.size(), 1u);
    // The fingerprint the phone pins is the certificate it was shown.
    EXPECT_EQ(peer->peerCertificate().digest(QCryptographicHash::Sha256).toHex(),
              pairing->identity()->fingerprint().toLatin1());
}

TEST_F(Handshake, PairedPhoneAuthenticatesWithoutApprovalAndMediaIsPublished)
{
    auto peer = connectPeer();
    peer->sendHello("paired-phone", pairedCredential, 0x41); // high bits dropped
    auto accept = peer->nextPacket();
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->json(), Json::parse(std::string("{\"capabilities\":1,\"receiverId\":\"") + receiverId + "\"}"));
    EXPECT_TRUE(approvals.empty());

    peer->send(plm3::h264AccessUnit, QByteArray("\x00\x00\x00\x01\x65", 5), 1, 1000);
    peer->send(plm3::pong, "late pong", 0, 2);
    peer->send(plm3::pairChallenge, "", 0, 3);
    peer->sendJson(plm3::streamStats, Json{{"fps", 60}});
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 4; }));
    EXPECT_EQ(packets[0].type(), app::MediaPacketType::h264AccessUnit);
    EXPECT_TRUE(packets[0].isKeyframe());
    EXPECT_EQ(packets[0].pts(), 1000);
    EXPECT_EQ(packets[0].payload().size(), 5u);
    EXPECT_EQ(packets[1].type(), app::MediaPacketType::pong);
    EXPECT_EQ(packets[2].type(), app::MediaPacketType::pairChallenge);
    EXPECT_EQ(packets[3].type(), app::MediaPacketType::streamStats);
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return connections.size() == 2; }));
    EXPECT_FALSE(connections.back());
    EXPECT_TRUE(log.contains("Client disconnected. Total packets received: 4"));
}

TEST_F(Handshake, PingsGetPongsWithTheSamePtsAndPayloadAndAreNotCounted)
{
    auto peer = authenticatedPeer();
    const QByteArray payload("\x00\x01\xFFping", 7);
    peer->send(plm3::ping, payload, 0x8001, -42);
    peer->send(plm3::ping, "", 0, 0x7FFFFFFFFFFFFFFF);
    auto first = peer->nextPacket();
    auto second = peer->nextPacket();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->type, plm3::pong);
    EXPECT_EQ(first->flags, 0);
    EXPECT_EQ(first->pts, -42);
    EXPECT_EQ(first->payload, payload);
    EXPECT_EQ(second->pts, 0x7FFFFFFFFFFFFFFF);
    EXPECT_TRUE(second->payload.isEmpty());
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == 1; }));
    EXPECT_TRUE(log.contains("Client disconnected. Total packets received: 0"));
    EXPECT_TRUE(packets.empty());
}

TEST_F(Handshake, RecoveryWithAValidTokenIssuesANewCredentialAndRetiresTheOld)
{
    auto peer = connectPeer();
    peer->sendHello("paired-phone", "lost-credential", 5, token());
    ASSERT_TRUE(answerApproval(true));
    auto accept = peer->nextPacket();
    ASSERT_TRUE(accept);
    ASSERT_EQ(accept->type, plm3::accept);
    const Json reply = accept->json();
    EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"capabilities", "receiverId", "credential"}));
    const QString fresh = QString::fromStdString(reply["credential"].get<std::string>());
    EXPECT_EQ(fresh.size(), 43);
    EXPECT_EQ(pairing->credentialFor("paired-phone"), fresh);
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return connections.size() == 2; }));

    auto oldCredential = connectPeer();
    oldCredential->sendHello("paired-phone", pairedCredential, 5);
    ASSERT_TRUE(oldCredential->waitForClose());
    EXPECT_EQ(errors.back(), "Device is not paired with this Mac");
    ASSERT_TRUE(waitUntil([&] { return connections.size() == 3; }));

    auto newCredential = connectPeer();
    authenticate(*newCredential, "paired-phone", fresh);
}

// Every refusal: its message on errorStream, the reject packet the phone gets
// first (if any), the connection closed, and then false on connectionStream.
TEST_F(Handshake, EveryRefusalReportsClosesAndSendsItsRejectFirst)
{
    using Action = std::function<void(Handshake &, Plm3Peer &)>;
    struct Case {
        const char *name;
        Action act;
        std::string error;
        std::optional<std::string> rejectMessage; // JSON {"message": ...}
        std::optional<std::string> rawReject;
    };
    auto hello = [](Json object) {
        return [object](Handshake &, Plm3Peer &peer) { peer.sendJson(plm3::hello, object); };
    };
    auto authenticated = [](Action then) {
        return [then](Handshake &f, Plm3Peer &peer) {
            f.authenticate(peer, "paired-phone", f.pairedCredential);
            then(f, peer);
        };
    };
    const std::string malformed = "Malformed authenticated hello packet";
    const std::string notPaired = "Device is not paired with this Mac";
    const std::string unexpected = "Unexpected sender packet after negotiation";
    const std::string invalidCode = "Pairing code is invalid or expired";
    // The fake store's refusal, as the store words it, after what the window says.
    const std::string notStored = "The pairing could not be saved. The item could not be added to the keychain.";
    const std::string notStoredReject = "The receiver could not store the pairing";
    const std::vector<Case> cases = {
        {"pairRequest with a wrong token",
         [](Handshake &, Plm3Peer &p) { p.sendPairRequest("x", "not-the-token"); },
         "Pairing was rejected",
         invalidCode,
         {}},
        {"pairRequest without a device id",
         [](Handshake &f, Plm3Peer &p) {
             p.sendJson(plm3::pairRequest, Json{{"token", f.token().toStdString()}});
         },
         "Pairing was rejected",
         invalidCode,
         {}},
        {"pairRequest with a token that is not text",
         [](Handshake &, Plm3Peer &p) {
             p.sendJson(plm3::pairRequest, Json{{"deviceId", "x"}, {"token", 7}});
         },
         "Pairing was rejected",
         invalidCode,
         {}},
        {"pairRequest with an expired token",
         [](Handshake &f, Plm3Peer &p) {
             const QString current = f.token();
             f.now += std::chrono::seconds(301);
             p.sendPairRequest("x", current);
         },
         "Pairing was rejected",
         invalidCode,
         {}},
        {"pairRequest not approved",
         [](Handshake &f, Plm3Peer &p) {
             p.sendPairRequest("x", f.token());
             ASSERT_TRUE(f.answerApproval(false));
         },
         "Pairing approval was denied",
         "Pairing was not approved on the Mac",
         {}},
        {"pairRequest approved, its pairing not stored",
         [](Handshake &f, Plm3Peer &p) {
             f.store.failingWrites = {"paired_devices"};
             p.sendPairRequest("x", f.token());
             ASSERT_TRUE(f.answerApproval(true));
         },
         notStored,
         notStoredReject,
         {}},
        {"recovery approved, its pairing not stored",
         [](Handshake &f, Plm3Peer &p) {
             f.store.failingWrites = {"paired_devices"};
             p.sendHello("paired-phone", "lost", 5, f.token());
             ASSERT_TRUE(f.answerApproval(true));
         },
         notStored,
         notStoredReject,
         {}},
        {"ping before hello",
         [](Handshake &, Plm3Peer &p) { p.send(plm3::ping, "x"); },
         "The first authenticated PLM3 packet must be hello",
         {},
         {}},
        {"pairConfirm before hello",
         [](Handshake &, Plm3Peer &p) { p.send(plm3::pairConfirm, ""); },
         "The first authenticated PLM3 packet must be hello",
         {},
         {}},
        {"capabilities 1.5",
         hello(Json{{"deviceId", "paired-phone"}, {"credential", "c"}, {"capabilities", 1.5}}),
         malformed,
         {},
         {}},
        {"capabilities as text",
         hello(Json{{"deviceId", "paired-phone"}, {"credential", "c"}, {"capabilities", "1"}}),
         malformed,
         {},
         {}},
        {"no credential", hello(Json{{"deviceId", "paired-phone"}, {"capabilities", 5}}), malformed, {}, {}},
        {"device id a number",
         hello(Json{{"deviceId", 3}, {"credential", "c"}, {"capabilities", 5}}),
         malformed,
         {},
         {}},
        {"unknown device without token",
         hello(Json{{"deviceId", "stranger"}, {"credential", "c"}, {"capabilities", 5}}),
         notPaired,
         {},
         {}},
        {"wrong credential, wrong token",
         hello(Json{{"deviceId", "paired-phone"}, {"credential", "c"}, {"capabilities", 5}, {"pairingToken", "t"}}),
         notPaired,
         {},
         {}},
        {"recovery not approved",
         [](Handshake &f, Plm3Peer &p) {
             p.sendHello("paired-phone", "lost", 5, f.token());
             ASSERT_TRUE(f.answerApproval(false));
         },
         "Pairing recovery was not approved on the Mac",
         {},
         {}},
        {"no H.264 capability",
         hello(Json{{"deviceId", "paired-phone"},
                    {"credential", "known-credential-0123456789abcdefghijklmnopq"},
                    {"capabilities", 4}}),
         "Sender does not support H.264 video",
         {},
         "H.264 capability is required"},
        {"hello after a pairing with another credential",
         [](Handshake &f, Plm3Peer &p) {
             f.pairPhone(p, "fresh-phone");
             // A valid token, but after a pairing on this connection no recovery is tried.
             p.sendHello("fresh-phone", "not-the-issued-one", 5, f.token());
         },
         notPaired,
         {},
         {}},
        {"second pairRequest with the first token",
         [](Handshake &f, Plm3Peer &p) {
             const QString first = f.token();
             f.pairPhone(p, "twice-phone");
             p.sendPairRequest("twice-phone", first);
         },
         "Pairing was rejected",
         invalidCode,
         {}},
        {"second hello",
         authenticated([](Handshake &f, Plm3Peer &p) { p.sendHello("paired-phone", f.pairedCredential, 5); }),
         unexpected,
         {},
         {}},
        {"pairRequest after hello",
         authenticated([](Handshake &f, Plm3Peer &p) { p.sendPairRequest("x", f.token()); }),
         unexpected,
         {},
         {}},
        {"receiverControl from the phone",
         authenticated([](Handshake &, Plm3Peer &p) { p.send(plm3::receiverControl, "\x01\x01"); }),
         unexpected,
         {},
         {}},
        {"hello that is a JSON array",
         [](Handshake &, Plm3Peer &p) { p.send(plm3::hello, "[1]"); },
         "PLM3 control payload must be an object",
         {},
         {}},
        {"pairRequest above 64 KB",
         [](Handshake &, Plm3Peer &p) { p.send(plm3::pairRequest, QByteArray(65537, ' ')); },
         "PLM3 control payload exceeds 64 KB",
         {},
         {}},
        {"unknown packet type",
         [](Handshake &, Plm3Peer &p) { p.send(11, ""); },
         "Unknown PLM3 packet type 11",
         {},
         {}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pairing->rotatePairingQr(); // a fresh token at the fixture's clock
        store.failingWrites.clear();
        const std::size_t errorsBefore = errors.size();
        const int closedBefore = log.countStartingWith("Client disconnected.");
        auto peer = connectPeer();
        c.act(*this, *peer);
        ASSERT_TRUE(peer->waitForClose());
        ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == closedBefore + 1; }));
        drainEvents();
        ASSERT_EQ(errors.size(), errorsBefore + 1);
        EXPECT_EQ(errors.back().toStdString(), c.error);
        // The error is published before the end of the connection.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "error: " + c.error);
        EXPECT_EQ(events.back(), "disconnected");
        EXPECT_TRUE(log.contains("PLM3 protocol error: " + QString::fromStdString(c.error)));

        // What the phone got after the setup steps of the case.
        std::vector<Plm3Packet> rejects;
        for (const Plm3Packet &packet : peer->pending()) {
            if (packet.type == plm3::reject)
                rejects.push_back(packet);
        }
        if (c.rejectMessage) {
            ASSERT_EQ(rejects.size(), 1u);
            const Json expected = Json{{"message", *c.rejectMessage}};
            EXPECT_EQ(rejects[0].payload.toStdString(), expected.dump());
        } else if (c.rawReject) {
            ASSERT_EQ(rejects.size(), 1u);
            EXPECT_EQ(rejects[0].payload.toStdString(), *c.rawReject);
        } else {
            EXPECT_TRUE(rejects.empty());
        }
    }
}

TEST_F(Handshake, PairingStaysStoredWhenTheHelloIsThenRefused)
{
    auto peer = connectPeer();
    const QString credential = pairPhone(*peer, "no-video-phone");
    peer->sendHello("no-video-phone", credential, 2);
    ASSERT_TRUE(peer->waitForClose());
    EXPECT_EQ(errors.back(), "Sender does not support H.264 video");
    EXPECT_EQ(pairing->credentialFor("no-video-phone"), credential);
}

TEST_F(Handshake, ASecondPhoneGetsExactlyOneBusyRejectAndTheFirstIsUntouched)
{
    auto first = authenticatedPeer();
    drainEvents();
    const std::vector<std::string> eventsBefore = events;

    auto second = connectPeer();
    second->sendHello("paired-phone", pairedCredential, 5); // never read
    ASSERT_TRUE(second->waitForClose());
    drainEvents();
    ASSERT_EQ(second->framesReceived(), 1);
    const auto reject = second->nextPacket();
    EXPECT_EQ(reject->type, plm3::reject);
    EXPECT_EQ(reject->payload.toStdString(), "{\"message\":\"Another Android device is already streaming\"}");
    EXPECT_EQ(log.countStartingWith("TLS client connected: 127.0.0.1"), 2);

    first->send(plm3::ping, "still here", 0, 9);
    const auto pong = first->nextPacket();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "still here");
    EXPECT_EQ(events, eventsBefore);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Handshake, APhoneThatSaysNothingKeepsOthersOutAndItsCloseEmitsFalse)
{
    auto silent = connectPeer();
    auto other = connectPeer();
    ASSERT_TRUE(other->waitForClose());
    EXPECT_EQ(other->nextPacket()->type, plm3::reject);
    silent->close();
    ASSERT_TRUE(waitUntil([&] { return connections.size() == 1; }));
    EXPECT_FALSE(connections[0]);
    // Now the next phone gets in.
    auto next = connectPeer();
    authenticate(*next, "paired-phone", pairedCredential);
}

TEST_F(Handshake, APhoneThatLeavesWhileItsApprovalIsPendingWithdrawsItAndIsRefusedNothing)
{
    struct Case {
        const char *name;
        bool recovery; // a hello with a pairing token, else a pairRequest
        bool reset;    // the connection is cut off, else closed in order
    };
    for (const Case c :
         {Case{"pair request", false, false}, Case{"recovery", true, false}, Case{"cut off", false, true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = approvals.size();
        connections.clear();
        errors.clear();
        auto peer = connectPeer();
        if (c.recovery)
            peer->sendHello("paired-phone", "lost", 5, token());
        else
            peer->sendPairRequest("new-phone", token());
        ASSERT_TRUE(waitUntil([&] { return approvals.size() > asked; }));
        auto request = approvals.back();
        c.reset ? peer->reset() : peer->close();
        // At once, not at the end of the approval time.
        ASSERT_TRUE(waitUntil([&] { return request->isAnswered(); }, std::chrono::seconds(5)));
        EXPECT_EQ(request->answer(), false);
        EXPECT_EQ(request->ending(), app::PairingApprovalRequest::Ending::withdrawn);
        request->approve(); // too late: the user is no longer asked
        drainEvents();
        EXPECT_EQ(pairing->credentialFor("paired-phone"), std::optional<QString>(pairedCredential));
        EXPECT_FALSE(pairing->credentialFor("new-phone"));
        EXPECT_EQ(connections, std::vector<bool>{false});
        EXPECT_TRUE(transports.empty());
        // A refusal of a phone that is gone would only stand on the window as a denial nobody made.
        for (const QString &error : errors)
            EXPECT_FALSE(error.contains(QStringLiteral("approv"))) << error.toStdString();
        if (!c.reset) {
            EXPECT_TRUE(errors.empty());
        }
    }
    answered = approvals.size();
    // The token still pairs the next phone.
    auto next = connectPeer();
    EXPECT_FALSE(pairPhone(*next, "next-phone").isEmpty());
}

TEST_F(Handshake, TheReceiverCanGoAwayWhileAnApprovalIsPending)
{
    auto peer = connectPeer();
    peer->sendPairRequest("new-phone", token());
    ASSERT_TRUE(waitUntil([&] { return !approvals.empty(); }));
    receiver.reset();
    EXPECT_TRUE(peer->waitForClose());
    ASSERT_TRUE(answerApproval(true));
    drainEvents();
    // With the receiver gone, the handshake goes no further.
    EXPECT_FALSE(pairing->credentialFor("new-phone").has_value());
}

TEST_F(Handshake, APhoneThatKeepsSendingWhileItsApprovalIsPendingIsRefused)
{
    auto peer = connectPeer();
    peer->sendPairRequest("new-phone", token());
    ASSERT_TRUE(waitUntil([&] { return !approvals.empty(); }));
    const QByteArray payload(64 * 1024, 'x');
    for (int i = 0; i < 8; ++i) // well beyond the frame or two an honest phone sends
        peer->send(plm3::ping, payload, 0, i);
    ASSERT_TRUE(peer->waitForClose());
    ASSERT_TRUE(waitUntil([&] { return connections.size() == 1; }));
    EXPECT_FALSE(connections[0]);
    EXPECT_EQ(errors, std::vector<QString>{"Sender kept sending while its handshake was pending"});
    EXPECT_TRUE(log.contains("PLM3 protocol error: Sender kept sending while its handshake was pending"));
    // The receiver serves the next phone.
    auto next = connectPeer();
    authenticate(*next, "paired-phone", pairedCredential);
}
