#pragma once

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/preference_store.h"
#include "app/main/session/receiver_session.h"
#include "app/network/dns_sd_registrar.h"
#include "app/network/tcp_receiver.h"
#include "app/security/pairing_approval_request.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/screen_state_fake_host.h"
#include "tests/support/security_await.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace palimo::test {

/// Registrar stand-in that records what reaches it.
struct ReceiverSessionRegistrar : app::DnsSdRegistrar {
    struct Registration : app::DnsSdRegistration {};

    std::vector<std::string> calls;
    int port = 0;
    app::TxtEntries txt;
    /// When set, registering fails with this text, as Avahi's does without its daemon.
    std::string failWith;

    QCoro::Task<std::shared_ptr<app::DnsSdRegistration>> registerService(QString, QString, int servicePort,
                                                                         app::TxtEntries entries) override
    {
        calls.push_back("register");
        port = servicePort;
        txt = entries;
        if (!failWith.empty())
            throw app::DnsSdError(failWith);
        co_return std::make_shared<Registration>();
    }
    QCoro::Task<> unregisterService(std::shared_ptr<app::DnsSdRegistration>) override
    {
        calls.push_back("unregister");
        co_return;
    }
};

/// What a receiver session's tests need around it, with or without a screen
/// above it: the real engine messenger with fake host handlers, a recording
/// registrar, preferences in a temporary INI file, fixed interfaces and a
/// phone. `receiver()` is the session under test.
class ReceiverSessionHarness : public ::testing::Test {
public:
    using Clock = app::PairingTiming::Clock;
    static constexpr const char *kPhoneId = "paired-phone";
    static constexpr const char *kCredential = "known-credential-0123456789abcdefghijklmnopq";

    virtual app::ReceiverSession &receiver() = 0;

    QString preferencesPath() const { return directory.filePath(QStringLiteral("preferences.ini")); }

    /// Writes preferences before the session starts.
    void storePreference(const QString &key, const QVariant &value)
    {
        QSettings settings(preferencesPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    QVariant storedPreference(const QString &key) const
    {
        QSettings settings(preferencesPath(), QSettings::IniFormat);
        return settings.value(key);
    }

    /// Fills in the parts of the session's environment.
    void fillSessionEnvironment(app::ReceiverSessionEnvironment &env)
    {
        env.registrar = registrar;
        env.pairingTiming.now = [this] { return now; };
        env.pairingTiming.approvalTimeout = approvalTimeout;
        env.preferences = std::make_shared<app::PreferenceStore>(preferencesPath());
        env.listInterfaces = [this] { return interfaces; };
        env.qrExpiryCheckInterval = qrCheckInterval;
        env.firstPictureWait = firstPictureWait;
        env.firstPictureDecodeWait = firstPictureDecodeWait;
    }

    /// A paired phone (receiverControl accepted) whose hello was accepted;
    /// by default also waits for the screen's change for it, which follows
    /// the phone's first picture or `firstPictureWait`.
    Plm3Peer &connectPhone(bool awaitScreenChange = true)
    {
        const int statusesBefore = host.count("mac_system setMenuStatus");
        phone = std::make_unique<Plm3Peer>();
        EXPECT_TRUE(phone->connectTo(static_cast<quint16>(*receiver().tcpReceiver()->localPort())));
        phone->sendHello(QString::fromLatin1(kPhoneId), QString::fromLatin1(kCredential),
                         app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
        auto accept = phone->nextPacket();
        EXPECT_TRUE(accept && accept->type == plm3::accept);
        EXPECT_TRUE(waitUntil([&] { return receiver().connected(); }));
        if (awaitScreenChange) {
            EXPECT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") > statusesBefore; }));
        }
        return *phone;
    }

    /// Receiver-control packets the phone got, in order, as text: the
    /// playback state as "playbackActive true/false", commands by name.
    std::vector<std::string> controlsReceived(int atLeast, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        waitUntil(
            [&] {
                int seen = 0;
                for (const auto &packet : phone->pending())
                    seen += packet.type == plm3::receiverControl ? 1 : 0;
                return seen >= atLeast;
            },
            timeout);
        std::vector<std::string> result;
        while (!phone->pending().empty()) {
            auto packet = phone->nextPacket(std::chrono::milliseconds(0));
            if (!packet || packet->type != plm3::receiverControl)
                continue;
            if (packet->payload.size() == 2 && packet->payload[0] == 0x01)
                result.push_back(packet->payload[1] ? "playbackActive true" : "playbackActive false");
            else
                result.push_back(packet->json()["command"].get<std::string>());
        }
        return result;
    }

    engine::Engine engine;
    ScreenStateFakeHost host{engine.hostMessenger()};
    std::shared_ptr<ReceiverSessionRegistrar> registrar = std::make_shared<ReceiverSessionRegistrar>();
    LogCapture log;
    QTemporaryDir directory;
    Clock::time_point now = Clock::now();
    std::vector<app::Ipv4Interface> interfaces{
        {QStringLiteral("eth0"), {QHostAddress(QStringLiteral("192.168.1.23"))}}};
    std::chrono::milliseconds qrCheckInterval{30000};
    std::chrono::milliseconds approvalTimeout{120000};
    std::chrono::milliseconds firstPictureWait{100};
    std::chrono::milliseconds firstPictureDecodeWait{50};
    int rebuilds = 0;
    std::unique_ptr<Plm3Peer> phone;
};

/// The screen as the session sees it, recording what it is told; it shows
/// the QR code while no phone is paired, as the screen does.
struct RecordingSessionScreen : app::ReceiverSessionScreen {
    std::optional<bool> hasPairedDevice;
    std::optional<app::ReceiverSettings> settings;
    bool qrShown = false;
    QString preset = QStringLiteral("automatic");
    std::vector<bool> connectionChanges;
    int clientChanges = 0;
    std::vector<std::shared_ptr<app::PairingApprovalRequest>> approvals;
    std::vector<bool> playbackSwitches;
    int menuActions = 0;

    void pairingReady(bool paired) override
    {
        hasPairedDevice = paired;
        qrShown = !paired;
    }
    void settingsRead(const app::ReceiverSettings &read) override { settings = read; }
    bool showPairingQr() const override { return qrShown; }
    const QString &qualityPreset() const override { return preset; }
    void connectionChanged(bool connected) override { connectionChanges.push_back(connected); }
    void clientsChanged() override { ++clientChanges; }
    void pairingApprovalRequested(std::shared_ptr<app::PairingApprovalRequest> request) override
    {
        approvals.push_back(std::move(request));
    }
    void playbackSwitched(bool playing) override { playbackSwitches.push_back(playing); }
    void menuActionReceived() override { ++menuActions; }
};

/// A receiver session without a screen widget: a recording stand-in hears
/// what it tells the screen, and `rebuilds` counts its notifications.
class ReceiverSessionTest : public ReceiverSessionHarness {
public:
    void TearDown() override
    {
        if (session)
            session->dispose();
        phone.reset();
        drainEvents();
        waitUntil([&] { return !session || session.use_count() == 1; });
        session.reset();
        drainEvents();
    }

    app::ReceiverSession &receiver() override { return *session; }

    app::ReceiverSessionEnvironment environment()
    {
        app::ReceiverSessionEnvironment env{engine.appMessenger()};
        fillSessionEnvironment(env);
        return env;
    }

    /// Creates and starts the session; does not wait for the start-up.
    app::ReceiverSession &startSession()
    {
        screen = RecordingSessionScreen();
        session = app::ReceiverSession::create(environment());
        session->setScreen(&screen);
        session->addListener([this] { ++rebuilds; });
        session->start();
        return *session;
    }

    /// Starts the session and waits until the receiver is started.
    app::ReceiverSession &startReceiver()
    {
        startSession();
        EXPECT_TRUE(waitUntil([&] { return session->receiverStarted(); }, std::chrono::seconds(20)));
        return *session;
    }

    RecordingSessionScreen screen;
    std::shared_ptr<app::ReceiverSession> session;
};

} // namespace palimo::test
