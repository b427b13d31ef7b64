#pragma once

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/preference_store.h"
#include "app/network/dns_sd_registrar.h"
#include "app/network/tcp_receiver.h"
#include "app/security/pairing_approval_request.h"
#include "app/ui/receiver/receiver_screen_ui.h"
#include "app/ui/receiver/receiver_view_state.h"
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
struct ScreenStateRegistrar : app::DnsSdRegistrar {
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

/// The dialogs as the state asks for them.
struct ScreenStateUi : app::ReceiverScreenUi {
    std::vector<std::shared_ptr<app::PairingApprovalRequest>> approvals;
    std::vector<QString> snackBars;

    void showPairingApproval(std::shared_ptr<app::PairingApprovalRequest> request) override
    {
        approvals.push_back(std::move(request));
    }
    QCoro::Task<> showPairingDevices() override { co_return; }
    QCoro::Task<> showUsbSetup() override { co_return; }
    void showSnackBar(const QString &text) override { snackBars.push_back(text); }
};

/// A receiver screen state over the real engine messenger, with fake host
/// handlers, a recording registrar, preferences in a temporary INI file and
/// fixed interfaces.
class ScreenStateTest : public ::testing::Test {
public:
    using Clock = app::PairingTiming::Clock;
    static constexpr const char *kPhoneId = "paired-phone";
    static constexpr const char *kCredential = "known-credential-0123456789abcdefghijklmnopq";

    void TearDown() override
    {
        if (state)
            state->dispose();
        phone.reset();
        drainEvents();
        waitUntil([&] { return !state || state.use_count() == 1; });
        state.reset();
        drainEvents();
    }

    QString preferencesPath() const { return directory.filePath(QStringLiteral("preferences.ini")); }

    /// Writes preferences before the state starts.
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

    app::ReceiverStateEnvironment environment()
    {
        app::ReceiverStateEnvironment env{engine.appMessenger()};
        env.ui = &ui;
        env.registrar = registrar;
        env.pairingTiming.now = [this] { return now; };
        env.pairingTiming.approvalTimeout = approvalTimeout;
        env.preferences = std::make_shared<app::PreferenceStore>(preferencesPath());
        env.listInterfaces = [this] { return interfaces; };
        env.qrExpiryCheckInterval = qrCheckInterval;
        env.controlsHideDelay = hideDelay;
        env.firstPictureWait = firstPictureWait;
        env.firstPictureDecodeWait = firstPictureDecodeWait;
        return env;
    }

    /// Creates and starts the state; does not wait for the start-up.
    app::ReceiverViewState &startState()
    {
        state = app::ReceiverViewState::create(environment());
        state->addListener([this] { ++rebuilds; });
        state->start();
        return *state;
    }

    /// Starts the state and waits until the receiver is started.
    app::ReceiverViewState &startReceiver()
    {
        startState();
        EXPECT_TRUE(waitUntil([&] { return state->receiverStarted(); }, std::chrono::seconds(20)));
        return *state;
    }

    /// A paired phone (receiverControl accepted) whose hello was accepted;
    /// by default also waits for the screen's change for it, which follows
    /// the phone's first picture or `firstPictureWait`.
    Plm3Peer &connectPhone(bool awaitScreenChange = true)
    {
        const int statusesBefore = host.count("mac_system setMenuStatus");
        phone = std::make_unique<Plm3Peer>();
        EXPECT_TRUE(phone->connectTo(static_cast<quint16>(*state->tcpReceiver()->localPort())));
        phone->sendHello(QString::fromLatin1(kPhoneId), QString::fromLatin1(kCredential),
                         app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
        auto accept = phone->nextPacket();
        EXPECT_TRUE(accept && accept->type == plm3::accept);
        EXPECT_TRUE(waitUntil([&] { return state->connected(); }));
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
    std::shared_ptr<ScreenStateRegistrar> registrar = std::make_shared<ScreenStateRegistrar>();
    ScreenStateUi ui;
    LogCapture log;
    QTemporaryDir directory;
    Clock::time_point now = Clock::now();
    std::vector<app::Ipv4Interface> interfaces{
        {QStringLiteral("eth0"), {QHostAddress(QStringLiteral("192.168.1.23"))}}};
    std::chrono::milliseconds qrCheckInterval{30000};
    std::chrono::milliseconds approvalTimeout{120000};
    std::chrono::milliseconds hideDelay{2500};
    std::chrono::milliseconds firstPictureWait{100};
    std::chrono::milliseconds firstPictureDecodeWait{50};
    std::shared_ptr<app::ReceiverViewState> state;
    int rebuilds = 0;
    std::unique_ptr<Plm3Peer> phone;
};

} // namespace palimo::test
