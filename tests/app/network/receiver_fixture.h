#pragma once

#include "app/network/tcp_receiver.h"
#include "app/security/secure_pairing_manager.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/plm3_test_identity.h"
#include "tests/support/security_fake_secret_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace palimo::test {

/// A started TcpReceiver over a pairing manager whose secrets live in a fake
/// host store (pre-made identity), with every stream and approval recorded.
class ReceiverFixture : public ::testing::Test {
public:
    static constexpr const char *receiverId = "TestReceiverAbcdefgh2345";

    void SetUp() override
    {
        store.secrets["receiver_id"] = receiverId;
        store.secrets["tls_certificate"] = testIdentityPem().certificate.toStdString();
        store.secrets["tls_private_key"] = testIdentityPem().privateKey.toStdString();
        if (!pairedDevices.empty())
            store.secrets["paired_devices"] = pairedDevices;
        app::PairingTiming timing;
        timing.now = [this] { return now; };
        timing.approvalTimeout = std::chrono::seconds(20);
        pairing = std::make_unique<app::SecurePairingManager>(engine.appMessenger(), timing);
        awaitTask(pairing->initialize());
        approvalSubscription = pairing->approvalRequests().listen(
            [this](const std::shared_ptr<app::PairingApprovalRequest> &request) { approvals.push_back(request); });
        receiver = std::make_unique<app::TcpReceiver>(*pairing, firstPacketTimeout);
        subscriptions.push_back(
            receiver->packetStream().listen([this](const app::MediaPacket &p) { packets.push_back(p); }));
        subscriptions.push_back(receiver->connectionStream().listen([this](const bool &c) {
            connections.push_back(c);
            events.push_back(c ? "connected" : "disconnected");
        }));
        subscriptions.push_back(receiver->errorStream().listen([this](const QString &e) {
            errors.push_back(e);
            events.push_back("error: " + e.toStdString());
        }));
        subscriptions.push_back(receiver->transportStream().listen([this](const QString &t) {
            transports.push_back(t);
            events.push_back("transport: " + t.toStdString());
        }));
        port = static_cast<quint16>(awaitTask(receiver->start()));
    }

    void TearDown() override
    {
        approvalSubscription.cancel();
        for (auto &subscription : subscriptions)
            subscription.cancel();
        receiver.reset();
        drainEvents();
    }

    QString token() const { return *pairing->pairingToken(); }

    std::unique_ptr<Plm3Peer> connectPeer()
    {
        auto peer = std::make_unique<Plm3Peer>();
        EXPECT_TRUE(peer->connectTo(port));
        return peer;
    }

    /// Waits for the next approval request and answers it.
    bool answerApproval(bool approve, QString *deviceName = nullptr)
    {
        const std::size_t before = answered;
        if (!waitUntil([&] { return approvals.size() > before; }))
            return false;
        auto request = approvals[answered++];
        if (deviceName)
            *deviceName = request->deviceName();
        approve ? request->approve() : request->reject();
        return true;
    }

    /// pairRequest with the current token, approved; returns the credential.
    QString pairPhone(Plm3Peer &peer, const QString &deviceId)
    {
        peer.sendPairRequest(deviceId, token(), QStringLiteral("Pixel"));
        EXPECT_TRUE(answerApproval(true));
        auto reply = peer.nextPacket();
        EXPECT_TRUE(reply.has_value());
        if (!reply)
            return {};
        EXPECT_EQ(reply->type, plm3::pairAccept);
        return QString::fromStdString(reply->json()["credential"].get<std::string>());
    }

    /// hello with the credential; expects accept.
    void authenticate(Plm3Peer &peer, const QString &deviceId, const QString &credential, std::int64_t caps = 5)
    {
        peer.sendHello(deviceId, credential, caps);
        auto reply = peer.nextPacket();
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->type, plm3::accept);
        ASSERT_TRUE(waitUntil([&] { return !connections.empty() && connections.back(); }));
    }

    /// A phone already paired as "paired-phone" with `pairedCredential`.
    std::unique_ptr<Plm3Peer> authenticatedPeer(std::int64_t caps = 5)
    {
        auto peer = connectPeer();
        authenticate(*peer, "paired-phone", pairedCredential, caps);
        return peer;
    }

    engine::Engine engine;
    FakeSecretStore store{engine.hostMessenger()};
    LogCapture log;
    /// Set before SetUp runs to start with paired devices.
    std::string pairedDevices = "{\"paired-phone\":\"known-credential-0123456789abcdefghijklmnopq\"}";
    QString pairedCredential = QStringLiteral("known-credential-0123456789abcdefghijklmnopq");
    /// Set before SetUp runs to give connections a shorter first-packet deadline.
    std::chrono::milliseconds firstPacketTimeout = app::TcpReceiver::kFirstPacketTimeout;
    app::PairingTiming::Clock::time_point now = app::PairingTiming::Clock::now();
    std::unique_ptr<app::SecurePairingManager> pairing;
    std::unique_ptr<app::TcpReceiver> receiver;
    quint16 port = 0;

    app::StreamSubscription approvalSubscription;
    std::vector<app::StreamSubscription> subscriptions;
    std::vector<std::shared_ptr<app::PairingApprovalRequest>> approvals;
    std::size_t answered = 0;
    std::vector<app::MediaPacket> packets;
    std::vector<bool> connections;
    std::vector<QString> errors;
    std::vector<QString> transports;
    /// Connection, error and transport events in the order they arrived.
    std::vector<std::string> events;
};

} // namespace palimo::test
