#include "tests/support/receiver_session_fixture.h"

#include "app/network/discovery_service.h"

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// The host calls without the secret store's, which belong to pairing.
std::vector<std::string> withoutSecrets(const std::vector<std::string> &names)
{
    std::vector<std::string> result;
    for (const auto &name : names) {
        if (name != "mac_system getSecret" && name != "mac_system setSecret")
            result.push_back(name);
    }
    return result;
}

const std::vector<std::string> kStartupCalls = {
    "media_recorder_events listen", // the session's start: the recorder client subscribes
    "mac_system setAlwaysOnTop",    // always on top, from the stored preferences
    "media_decoder_events listen",  // the decoder client subscribes, then makes the decoder
    "media_decoder create",
    "media_decoder setVolume",    // the stored volume
    "media_decoder setMuted",     // the stored mute
    "mac_system setMenuPlayback", // the status menu shows playback, then mute
    "mac_system setMenuMuted",
    "usb_transport_events listen", // the USB client, once the TLS server listens
    "usb_transport findAdb",
};

} // namespace

TEST_F(ReceiverSessionTest, StartUpGoesFromPairingToPreferencesDecoderServerUsbAndAdvertising)
{
    std::optional<bool> listeningAtCreate, listeningAtUsb;
    std::size_t registrationsAtUsb = 99;
    host.onCall = [&](const std::string &name) {
        if (name == "media_decoder create")
            listeningAtCreate = session->tcpReceiver()->localPort().has_value();
        if (name == "usb_transport findAdb") {
            listeningAtUsb = session->tcpReceiver()->localPort().has_value();
            registrationsAtUsb = registrar->calls.size();
        }
    };
    startReceiver();

    const auto names = host.names();
    EXPECT_EQ(withoutSecrets(names), kStartupCalls);
    // Pairing reads its secrets first: after the recorder subscribed, before the
    // stored preferences reach the host.
    const auto firstSecret = std::find(names.begin(), names.end(), "mac_system getSecret");
    const auto onTop = std::find(names.begin(), names.end(), "mac_system setAlwaysOnTop");
    EXPECT_EQ(firstSecret - names.begin(), 1);
    EXPECT_TRUE(std::all_of(firstSecret, onTop,
                            [](const auto &n) { return n.starts_with("mac_system ") && n.ends_with("Secret"); }));
    // The TLS server starts after the decoder is set up and before the USB client;
    // advertising comes last.
    EXPECT_EQ(listeningAtCreate, false);
    EXPECT_EQ(listeningAtUsb, true);
    EXPECT_EQ(registrationsAtUsb, 0u);
    EXPECT_EQ(registrar->calls, std::vector<std::string>{"register"});
    EXPECT_EQ(registrar->port, *session->tcpReceiver()->localPort());
    EXPECT_EQ(registrar->txt, app::DiscoveryService::txtEntries(QStringLiteral("ScreenStateReceiverAb234")));
    EXPECT_EQ(session->localIp(), QStringLiteral("192.168.1.23"));
    EXPECT_FALSE(log.countStartingWith(QStringLiteral("Unable to start")));
}

TEST_F(ReceiverSessionTest, AnEmptyPreferenceStoreGivesTheDefaults)
{
    startReceiver();
    // The screen is handed the settings it shows.
    ASSERT_TRUE(screen.settings);
    EXPECT_EQ(screen.settings->qualityPreset, QStringLiteral("automatic"));
    EXPECT_FALSE(screen.settings->showStats);
    EXPECT_EQ(screen.settings->displayMode, QStringLiteral("fit"));
    EXPECT_FALSE(screen.settings->alwaysOnTop);
    EXPECT_TRUE(screen.settings->autoRotate);
    EXPECT_EQ(host.argumentsOf("mac_system setAlwaysOnTop"), std::vector<engine::Value>{false});
    EXPECT_EQ(host.argumentsOf("media_decoder setVolume"), std::vector<engine::Value>{1.0});
    EXPECT_EQ(host.argumentsOf("media_decoder setMuted"), std::vector<engine::Value>{false});
    EXPECT_EQ(host.argumentsOf("mac_system setMenuPlayback"), std::vector<engine::Value>{true});
    EXPECT_EQ(host.argumentsOf("mac_system setMenuMuted"), std::vector<engine::Value>{false});
    // The other fields keep their initial values.
    EXPECT_FALSE(session->connected());
    EXPECT_FALSE(session->reconnecting());
    EXPECT_EQ(session->transport(), QStringLiteral("wifi"));
    EXPECT_FALSE(session->streamStats());
    EXPECT_FALSE(session->errorMessage());
    EXPECT_FALSE(session->androidAudioStatus());
}

TEST_F(ReceiverSessionTest, StoredPreferencesAreTakenUnchecked)
{
    storePreference(QStringLiteral("qualityPreset"), QStringLiteral("high"));
    storePreference(QStringLiteral("showStats"), true);
    storePreference(QStringLiteral("displayMode"), QStringLiteral("stretch"));
    storePreference(QStringLiteral("alwaysOnTop"), true);
    storePreference(QStringLiteral("autoRotate"), false);
    storePreference(QStringLiteral("volume"), 0.4);
    storePreference(QStringLiteral("muted"), true);
    startReceiver();

    ASSERT_TRUE(screen.settings);
    EXPECT_EQ(screen.settings->qualityPreset, QStringLiteral("high"));
    EXPECT_TRUE(screen.settings->showStats);
    EXPECT_EQ(screen.settings->displayMode, QStringLiteral("stretch"));
    EXPECT_TRUE(screen.settings->alwaysOnTop);
    EXPECT_FALSE(screen.settings->autoRotate);
    EXPECT_EQ(host.argumentsOf("mac_system setAlwaysOnTop"), std::vector<engine::Value>{true});
    EXPECT_EQ(host.argumentsOf("media_decoder setVolume"), std::vector<engine::Value>{0.4});
    EXPECT_EQ(host.argumentsOf("mac_system setMenuMuted"), std::vector<engine::Value>{true});
}

TEST_F(ReceiverSessionTest, AStoredVolumeThatIsNotAFiniteNumberStartsAtTheDefault)
{
    for (const char *stored : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(stored);
        storePreference(QStringLiteral("volume"), QString::fromLatin1(stored));
        host.clear();
        startReceiver();
        EXPECT_EQ(host.argumentsOf("media_decoder setVolume"), std::vector<engine::Value>{1.0});
        EXPECT_DOUBLE_EQ(session->decoder().volume(), 1.0);
        session->dispose();
        drainEvents();
        waitUntil([&] { return session.use_count() == 1; });
        session.reset();
    }
}

TEST_F(ReceiverSessionTest, TheScreenHearsWhetherADeviceIsPaired)
{
    startReceiver();
    EXPECT_EQ(screen.hasPairedDevice, false);
    session->dispose();
    session.reset();

    host.pairDevice(kPhoneId, kCredential);
    startReceiver();
    EXPECT_EQ(screen.hasPairedDevice, true);
}

TEST_F(ReceiverSessionTest, AFailingStepWritesOneLineAndKeepsWhatCameBefore)
{
    struct Case {
        std::string failing;
        std::size_t callsBefore; // the start-up calls that happened, the failing one included
    };
    const std::vector<Case> cases = {
        {"mac_system setAlwaysOnTop", 2},
        {"media_decoder create", 4},
        {"mac_system setMenuMuted", 8},
        {"usb_transport findAdb", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        host.clear();
        host.replies = {{c.failing, engine::MethodResult::error("BROKEN", "host refused")}};
        log.clear();
        startSession();
        ASSERT_TRUE(waitUntil([&] { return log.countStartingWith(QStringLiteral("Unable to start")) > 0; }));
        drainEvents();
        EXPECT_EQ(log.lines().filter(QStringLiteral("Unable to start")),
                  QStringList{QStringLiteral("Unable to start the H.264 receiver: BROKEN: host refused")});
        EXPECT_FALSE(session->receiverStarted());
        const std::vector<std::string> expected(kStartupCalls.begin(), kStartupCalls.begin() + c.callsBefore);
        EXPECT_EQ(withoutSecrets(host.names()), expected);
        EXPECT_TRUE(registrar->calls.empty());
        // The QR timer and the identity that pairing loaded first stay.
        EXPECT_TRUE(session->pairing().identity());
        EXPECT_EQ(screen.hasPairedDevice, false);
        session->dispose();
        drainEvents();
        session.reset();
    }
}

TEST_F(ReceiverSessionTest, TryingAgainAfterAFailedStepGoesOnFromThatStepAndStartsTheReceiver)
{
    struct Case {
        std::string failing;
        // The host calls of the retry: what must happen once and did is not done again.
        std::vector<std::string> retried;
    };
    const std::vector<std::string> fromAlwaysOnTop(kStartupCalls.begin() + 1, kStartupCalls.end());
    const std::vector<std::string> afterTheDecoder = {"mac_system setAlwaysOnTop", "media_decoder setVolume",
                                                      "media_decoder setMuted",    "mac_system setMenuPlayback",
                                                      "mac_system setMenuMuted",   "usb_transport_events listen",
                                                      "usb_transport findAdb"};
    host.pairDevice(kPhoneId, kCredential);
    const std::vector<Case> cases = {
        {"mac_system setAlwaysOnTop", fromAlwaysOnTop},
        {"media_decoder create",
         {"mac_system setAlwaysOnTop", "media_decoder create", "media_decoder setVolume", "media_decoder setMuted",
          "mac_system setMenuPlayback", "mac_system setMenuMuted", "usb_transport_events listen",
          "usb_transport findAdb"}},
        {"mac_system setMenuMuted", afterTheDecoder},
        {"usb_transport findAdb",
         {"mac_system setAlwaysOnTop", "media_decoder setVolume", "media_decoder setMuted",
          "mac_system setMenuPlayback", "mac_system setMenuMuted", "usb_transport findAdb"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        host.clear();
        host.replies = {{c.failing, engine::MethodResult::error("BROKEN", "the host refused")}};
        registrar->calls.clear();
        log.clear();
        startSession();
        ASSERT_TRUE(waitUntil([&] { return session->startFailure().has_value(); }));
        EXPECT_EQ(*session->startFailure(), "The receiver could not start. The host refused.");
        EXPECT_FALSE(session->receiverStarted());
        const QString identity = session->pairing().identity()->receiverId();

        // The host works again; the session says it is starting while it tries.
        host.replies.clear();
        host.clear();
        const int rebuildsBefore = rebuilds;
        session->retryStart();
        EXPECT_FALSE(session->startFailure());
        EXPECT_GT(rebuilds, rebuildsBefore);
        session->retryStart(); // a second press while it runs starts nothing more
        ASSERT_TRUE(waitUntil([&] { return session->receiverStarted(); }));
        EXPECT_FALSE(session->startFailure());
        EXPECT_EQ(withoutSecrets(host.names()), c.retried);
        // The identity and the subscriptions of the first attempt serve the second.
        EXPECT_EQ(host.count("mac_system getSecret"), 0);
        EXPECT_EQ(session->pairing().identity()->receiverId(), identity);
        EXPECT_EQ(registrar->calls, std::vector<std::string>{"register"});
        EXPECT_EQ(registrar->port, *session->tcpReceiver()->localPort());
        EXPECT_EQ(log.countStartingWith(QStringLiteral("Unable to start")), 1);
        connectPhone();
        EXPECT_TRUE(session->connected());
        phone.reset();
        session->dispose();
        drainEvents();
        session.reset();
    }
}

TEST_F(ReceiverSessionTest, ALockedSecretStoreSaysSoAndTheRetryOnceItWorksLoadsTheStoredIdentity)
{
    host.pairDevice(kPhoneId, kCredential);
    // What the host answers while the keyring is locked: it reads nothing and stores nothing.
    const std::map<std::string, std::string> stored = host.secrets;
    host.secrets.clear();
    host.replies = {{"mac_system setSecret",
                     engine::MethodResult::error("KEYCHAIN", "The keyring is locked: unlock it, then try again")}};
    startSession();
    ASSERT_TRUE(waitUntil([&] { return session->startFailure().has_value(); }));
    EXPECT_EQ(*session->startFailure(),
              "The receiver could not start. The keyring is locked: unlock it, then try again.");
    EXPECT_EQ(log.lines().filter(QStringLiteral("Unable to start")),
              QStringList{QStringLiteral("Unable to start the H.264 receiver: KEYCHAIN: The keyring is locked: unlock "
                                         "it, then try again")});
    EXPECT_FALSE(session->pairing().identity());

    host.secrets = stored;
    host.replies.clear();
    session->retryStart();
    ASSERT_TRUE(waitUntil([&] { return session->receiverStarted(); }));
    EXPECT_EQ(session->pairing().identity()->receiverId(), QString::fromStdString(stored.at("receiver_id")));
    EXPECT_TRUE(session->pairing().hasPairedDevice());
    EXPECT_EQ(screen.hasPairedDevice, true);
    // The receiver is one: a retry once it runs does nothing.
    host.clear();
    session->retryStart();
    drainEvents();
    EXPECT_TRUE(host.names().empty());
}

TEST_F(ReceiverSessionTest, AnUnreachableSecretStoreEndsTheStartUpBeforeAnythingListens)
{
    host.replies = {{"mac_system getSecret", engine::MethodResult::error("KEYCHAIN", "locked")}};
    startSession();
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith(QStringLiteral("Unable to start")) > 0; }));
    EXPECT_EQ(log.countStartingWith(QStringLiteral("Unable to start the H.264 receiver: ")), 1);
    EXPECT_FALSE(session->receiverStarted());
    EXPECT_FALSE(session->tcpReceiver()->localPort());
    EXPECT_TRUE(registrar->calls.empty());
    EXPECT_EQ(withoutSecrets(host.names()), std::vector<std::string>{"media_recorder_events listen"});
}

TEST_F(ReceiverSessionTest, AnExpiredQrTokenIsReplacedByTheExpiryCheck)
{
    qrCheckInterval = 20ms;
    startReceiver();
    const QString first = *session->pairing().pairingToken();
    const int before = rebuilds;
    now += std::chrono::seconds(299);
    spinFor(100ms); // several checks while the token is still valid
    EXPECT_EQ(*session->pairing().pairingToken(), first);

    now += std::chrono::seconds(1); // the expiry instant itself counts as expired
    ASSERT_TRUE(waitUntil([&] { return *session->pairing().pairingToken() != first; }));
    EXPECT_GT(rebuilds, before);
    EXPECT_EQ(*session->pairing().expiresAt(), now + std::chrono::seconds(300));
}

TEST_F(ReceiverSessionTest, AHiddenQrCodeIsNotRenewed)
{
    host.pairDevice(kPhoneId, kCredential);
    qrCheckInterval = 20ms;
    startReceiver();
    const QString first = *session->pairing().pairingToken();
    now += std::chrono::seconds(600);
    spinFor(100ms);
    EXPECT_EQ(*session->pairing().pairingToken(), first);
}

TEST_F(ReceiverSessionTest, OnlyVirtualInterfacesLeaveTheAddressUnknown)
{
    interfaces = {{QStringLiteral("docker0"), {QHostAddress(QStringLiteral("172.17.0.1"))}},
                  {QStringLiteral("vmnet8"), {QHostAddress(QStringLiteral("172.16.0.1"))}}};
    startReceiver();
    EXPECT_EQ(session->localIp(), QStringLiteral("Fetching IP..."));
}
