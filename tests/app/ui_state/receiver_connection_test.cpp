#include "screen_state_fixture.h"

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

class ScreenConnection : public ScreenStateTest {
public:
    void SetUp() override { host.pairDevice(kPhoneId, kCredential); }
};

TEST_F(ScreenConnection, AnAcceptedPhoneIsGreetedWithTheKeyFramePlaybackAndQuality)
{
    startReceiver();
    state->setShowPairingQr(true);
    host.clear();
    connectPhone();

    EXPECT_TRUE(state->connected());
    EXPECT_FALSE(state->showPairingQr());
    EXPECT_FALSE(state->reconnecting());
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_TRUE(state->playbackGate().playing);
    EXPECT_TRUE(state->playbackGate().waitingForKeyframe);
    EXPECT_EQ(controlsReceived(3), (std::vector<std::string>{"requestIdr", "playbackActive true", "qualityPreset"}));
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") == 1; }));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuStatus"), std::vector<engine::Value>{"Android connected"});
    // The phone reached the listener from a loopback address.
    ASSERT_TRUE(waitUntil([&] { return state->transport() == QStringLiteral("usb"); }));
}

TEST_F(ScreenConnection, AStoppedScreenHoldsTheGateAndTellsThePhone)
{
    startReceiver();
    connectPhone();
    controlsReceived(3);
    awaitTask(state->_stop());
    phone->close();
    ASSERT_TRUE(waitUntil([&] { return !state->connected(); }));

    connectPhone();
    EXPECT_FALSE(state->playbackGate().playing);
    EXPECT_EQ(controlsReceived(2), (std::vector<std::string>{"playbackActive false", "qualityPreset"}));
}

TEST_F(ScreenConnection, TheEndOfTheConnectionShowsReconnectingAndWaitingForAndroid)
{
    startReceiver();
    connectPhone();
    host.sendDecoderEvent({{"event", "audioReady"}});
    state->_handlePacket(app::MediaPacket(app::MediaPacketType::streamEvent, 0, 0, engine::Bytes({3})));
    ASSERT_TRUE(state->androidAudioStatus());
    host.clear();

    phone->close();
    ASSERT_TRUE(waitUntil([&] { return !state->connected(); }));
    EXPECT_TRUE(state->reconnecting());
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_FALSE(state->androidAudioStatus());
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuStatus") == 1; }));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuStatus"), std::vector<engine::Value>{"Waiting for Android"});

    connectPhone();
    EXPECT_FALSE(state->reconnecting());
}

TEST_F(ScreenConnection, ARefusedPairingLeavesItsErrorUnderTheReconnectingState)
{
    startReceiver();
    Plm3Peer intruder;
    ASSERT_TRUE(intruder.connectTo(static_cast<quint16>(*state->tcpReceiver()->localPort())));
    intruder.sendPairRequest(QStringLiteral("stranger"), QStringLiteral("not-the-token"));
    ASSERT_TRUE(intruder.waitForClose());
    ASSERT_TRUE(waitUntil([&] { return state->reconnecting() && state->errorMessage(); }));
    EXPECT_EQ(*state->errorMessage(), QStringLiteral("Pairing was rejected"));
    EXPECT_FALSE(state->connected());

    connectPhone();
    EXPECT_FALSE(state->errorMessage());
    EXPECT_FALSE(state->reconnecting());
}
