#include "tests/support/screen_state_fixture.h"

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

class ScreenConnection : public ScreenStateTest {
public:
    void SetUp() override { host.pairDevice(kPhoneId, kCredential); }

    /// From now on, in order: the host's "decodeVideo" and "setMenuStatus"
    /// calls and the first rebuild that shows the phone connected.
    const std::vector<std::string> &recordOrder()
    {
        host.onCall = [this](const std::string &name) {
            if (name == "media_decoder decodeVideo" || name == "mac_system setMenuStatus")
                order.push_back(name);
        };
        state->addListener([this] {
            if (state->session().connected() && std::find(order.begin(), order.end(), "rebuild") == order.end())
                order.push_back("rebuild");
        });
        return order;
    }

    std::vector<std::string> order;
};

TEST_F(ScreenConnection, AnAcceptedPhoneIsGreetedWithTheKeyFramePlaybackAndQuality)
{
    startReceiver();
    state->setShowPairingQr(true);
    host.clear();
    connectPhone();

    EXPECT_TRUE(state->session().connected());
    EXPECT_FALSE(state->showPairingQr());
    EXPECT_FALSE(state->session().reconnecting());
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_TRUE(state->session().playbackGate().playing);
    EXPECT_TRUE(state->session().playbackGate().waitingForKeyframe);
    EXPECT_EQ(controlsReceived(3), (std::vector<std::string>{"requestIdr", "playbackActive true", "qualityPreset"}));
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") == 1; }));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuStatus"), std::vector<engine::Value>{"Android connected"});
    // The phone reached the listener from a loopback address.
    ASSERT_TRUE(waitUntil([&] { return state->session().transport() == QStringLiteral("usb"); }));
}

TEST_F(ScreenConnection, AStoppedScreenHoldsTheGateAndTellsThePhone)
{
    startReceiver();
    connectPhone();
    controlsReceived(3);
    awaitTask(state->session().stop());
    phone->close();
    ASSERT_TRUE(waitUntil([&] { return !state->session().connected(); }));

    connectPhone();
    EXPECT_FALSE(state->session().playbackGate().playing);
    EXPECT_EQ(controlsReceived(2), (std::vector<std::string>{"playbackActive false", "qualityPreset"}));
}

TEST_F(ScreenConnection, TheEndOfTheConnectionShowsReconnectingAndWaitingForAndroid)
{
    startReceiver();
    connectPhone();
    host.sendDecoderEvent({{"event", "audioReady"}});
    state->session().handlePacket(app::MediaPacket(app::MediaPacketType::streamEvent, 0, 0, engine::Bytes({3})));
    ASSERT_TRUE(state->session().androidAudioStatus());
    // "Android connected" follows the screen's change for the accept.
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") == 1; }));
    host.clear();

    phone->close();
    ASSERT_TRUE(waitUntil([&] { return !state->session().connected(); }));
    EXPECT_TRUE(state->session().reconnecting());
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_FALSE(state->session().androidAudioStatus());
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") == 1; }));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuStatus"), std::vector<engine::Value>{"Waiting for Android"});

    connectPhone();
    EXPECT_FALSE(state->session().reconnecting());
}

TEST_F(ScreenConnection, ARefusedPairingLeavesItsErrorUnderTheReconnectingState)
{
    startReceiver();
    Plm3Peer intruder;
    ASSERT_TRUE(intruder.connectTo(static_cast<quint16>(*state->session().tcpReceiver()->localPort())));
    intruder.sendPairRequest(QStringLiteral("stranger"), QStringLiteral("not-the-token"));
    ASSERT_TRUE(intruder.waitForClose());
    ASSERT_TRUE(waitUntil([&] { return state->session().reconnecting() && state->session().errorMessage(); }));
    EXPECT_EQ(*state->session().errorMessage(), QStringLiteral("Pairing was rejected"));
    EXPECT_FALSE(state->session().connected());

    connectPhone();
    EXPECT_FALSE(state->session().errorMessage());
    EXPECT_FALSE(state->session().reconnecting());
}

TEST_F(ScreenConnection, TheFirstUnitsReachTheHostBeforeTheScreenIsRebuiltForTheAccept)
{
    startReceiver();
    host.clear();
    recordOrder();

    // The hello, the parameter sets and a key frame in one write, as a phone
    // that starts streaming at once sends them.
    nlohmann::ordered_json hello = nlohmann::ordered_json::object();
    hello["deviceId"] = kPhoneId;
    hello["credential"] = kCredential;
    hello["capabilities"] = app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl;
    const QByteArray config("\x00\x00\x00\x01\x67\x42\x00\x1f\x00\x00\x00\x01\x68\xce\x3c\x80", 16);
    const QByteArray keyFrame("\x00\x00\x00\x01\x65\x88\x84\x00", 8);
    phone = std::make_unique<Plm3Peer>();
    ASSERT_TRUE(phone->connectTo(static_cast<quint16>(*state->session().tcpReceiver()->localPort())));
    phone->write(plm3Frame(plm3::hello, jsonBytes(hello)) + plm3Frame(plm3::h264Config, config, 0, 0) +
                 plm3Frame(plm3::h264AccessUnit, keyFrame, 1, 0));

    ASSERT_TRUE(waitUntil([&] { return order.size() >= 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"media_decoder decodeVideo", "media_decoder decodeVideo", "rebuild",
                                               "mac_system setMenuStatus"}));
    EXPECT_TRUE(state->session().connected());
    EXPECT_FALSE(state->session().playbackGate().waitingForKeyframe) << "the key frame passed the gate";
}

TEST_F(ScreenConnection, AfterTheAcceptTheScreenWaitsForThePhonesFirstPicture)
{
    // Only the picture can end the wait here.
    firstPictureWait = std::chrono::minutes(1);
    firstPictureDecodeWait = 200ms;
    startReceiver();
    host.clear();
    recordOrder();

    // A phone that starts its stream once it has read its accept.
    connectPhone(false);
    spinFor(50ms);
    EXPECT_TRUE(order.empty()) << "nothing is rebuilt before the phone's first picture";
    phone->send(plm3::h264Config, QByteArray("\x00\x00\x00\x01\x67\x42\x00\x1f\x00\x00\x00\x01\x68\xce\x3c\x80", 16), 0,
                0);
    ASSERT_TRUE(waitUntil([&] { return !order.empty(); }));
    // The decoder's news of the parameter sets joins the waiting change:
    // rebuilt at once, the screen held the main thread in the way of the
    // picture that follows.
    host.sendDecoderEvent({{"event", "waitingForKeyframe"}});
    spinFor(20ms);
    EXPECT_EQ(order, std::vector<std::string>{"media_decoder decodeVideo"})
        << "parameter sets and the decoder's news of them end no wait";
    phone->send(plm3::h264AccessUnit, QByteArray("\x00\x00\x00\x01\x65\x88\x84\x00", 8), 1, 0);
    // The picture decodes first: rebuilt at once, the screen's first paint
    // slowed its decoding.
    ASSERT_TRUE(waitUntil([&] { return order.size() >= 2; }));
    spinFor(50ms);
    EXPECT_EQ(order.size(), 2u) << "the screen waits for the first picture's decoding";
    phone->send(plm3::h264AccessUnit, QByteArray("\x00\x00\x00\x01\x41\x9a\x02\x00", 8), 2, 0);

    ASSERT_TRUE(waitUntil([&] { return order.size() >= 5; }));
    // The next unit ends no wait: the change comes with the first one's.
    EXPECT_EQ(order, (std::vector<std::string>{"media_decoder decodeVideo", "media_decoder decodeVideo",
                                               "media_decoder decodeVideo", "rebuild", "mac_system setMenuStatus"}));
}

TEST_F(ScreenConnection, APhoneThatSendsNoPictureSeesTheScreenChangeAfterTheWait)
{
    firstPictureWait = 30ms;
    startReceiver();
    host.clear();
    bool rebuiltConnected = false;
    state->addListener([&] { rebuiltConnected = rebuiltConnected || state->session().connected(); });

    connectPhone();
    ASSERT_TRUE(waitUntil([&] { return rebuiltConnected; }));
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") == 1; }));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuStatus"), std::vector<engine::Value>{"Android connected"});
}

TEST_F(ScreenConnection, APhoneGoneWhileItsScreenChangeWaitsIsShownGoneAtOnce)
{
    firstPictureWait = std::chrono::minutes(1);
    startReceiver();
    connectPhone(false);
    bool rebuiltGone = false;
    state->addListener(
        [&] { rebuiltGone = rebuiltGone || (!state->session().connected() && state->session().reconnecting()); });

    phone->close();
    EXPECT_TRUE(waitUntil([&] { return rebuiltGone; }));
}
