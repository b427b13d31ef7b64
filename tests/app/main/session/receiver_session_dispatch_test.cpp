#include "tests/support/receiver_session_fixture.h"

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

engine::Value mediaArguments(const QByteArray &data, std::int64_t pts)
{
    const auto *raw = reinterpret_cast<const std::uint8_t *>(data.constData());
    return engine::ValueMap{{"data", engine::Bytes(raw, static_cast<std::size_t>(data.size()))}, {"ptsUs", pts}};
}

} // namespace

/// A connected, paired phone that streams to the screen; the host records.
class SessionDispatch : public ReceiverSessionTest {
public:
    void SetUp() override
    {
        host.pairDevice(kPhoneId, kCredential);
        startReceiver();
        connectPhone();
        controlsReceived(3);
        host.clear();
    }

    /// Sends a packet, then a ping, and waits for the pong: every packet before
    /// it has been dispatched by then.
    void send(std::uint8_t type, const QByteArray &payload, std::uint16_t flags = 0, std::int64_t pts = 0)
    {
        phone->send(type, payload, flags, pts);
        settle();
    }

    void settle()
    {
        phone->send(plm3::ping, {});
        for (;;) {
            auto packet = phone->nextPacket();
            ASSERT_TRUE(packet.has_value());
            if (packet->type == plm3::pong)
                break;
            controls.push_back(*packet);
        }
        drainEvents();
    }

    std::vector<Plm3Packet> controls;
};

TEST_F(SessionDispatch, VideoGoesToTheRecorderAlwaysAndToTheDecoderThroughTheGate)
{
    host.sendRecorderEvent({{"event", "recording"}});
    const QByteArray config = bytes({0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3});
    const QByteArray delta = bytes({0, 0, 0, 1, 0x41, 9});
    const QByteArray key = bytes({0, 0, 0, 1, 0x65, 8});
    send(plm3::h264Config, config, 0, 0);
    send(plm3::h264AccessUnit, delta, 0, 1000); // the gate waits for a key frame
    send(plm3::h264AccessUnit, key, 1, 2000);
    send(plm3::h264AccessUnit, delta, 0, 3000);

    EXPECT_EQ(host.names(true), (std::vector<std::string>{"media_recorder appendVideo", "media_decoder decodeVideo",
                                                          "media_recorder appendVideo", // held back from the decoder
                                                          "media_recorder appendVideo", "media_decoder decodeVideo",
                                                          "media_recorder appendVideo", "media_decoder decodeVideo"}));
    EXPECT_EQ(host.argumentsOf("media_decoder decodeVideo"),
              (std::vector<engine::Value>{mediaArguments(config, 0), mediaArguments(key, 2000),
                                          mediaArguments(delta, 3000)}));
    const auto appended = host.argumentsOf("media_recorder appendVideo");
    const engine::Value *flags = appended[2].find("flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(*flags, engine::Value(1));
}

TEST_F(SessionDispatch, AudioIsDecodedOnlyWhileTheGateIsOpenAndRecordedWhileRecording)
{
    host.sendRecorderEvent({{"event", "recording"}});
    const QByteArray frame = bytes({0x21, 0x10, 0x05});
    send(plm3::aacAccessUnit, frame, 0, 500); // waiting for the key frame: recorded, not decoded
    send(plm3::h264AccessUnit, bytes({0, 0, 0, 1, 0x65, 8}), 1, 1000);
    send(plm3::aacAccessUnit, frame, 0, 1500);

    EXPECT_EQ(host.argumentsOf("media_recorder appendAudio"),
              (std::vector<engine::Value>{mediaArguments(frame, 500), mediaArguments(frame, 1500)}));
    EXPECT_EQ(host.argumentsOf("media_decoder decodeAudio"), std::vector<engine::Value>{mediaArguments(frame, 1500)});
}

TEST_F(SessionDispatch, AacConfigurationsByLength)
{
    struct Case {
        const char *what;
        QByteArray payload;
        bool recorderConfigured;
        bool decoderConfigured;
        bool playbackActiveSent;
        std::optional<QString> audioStatus;
    };
    const std::vector<Case> cases = {
        {"7 bytes", bytes({0, 0, 0xBB, 0x80, 2, 0, 0}), false, false, false,
         QStringLiteral("Invalid AAC configuration")},
        {"8 bytes: empty configuration", plm3AacConfig(48000, 2, QByteArray()), true, false, true, std::nullopt},
        {"with an AudioSpecificConfig", plm3AacConfig(44100, 1, bytes({0x12, 0x08})), true, true, true,
         QStringLiteral("Preparing audio…")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.clear();
        controls.clear();
        host.sendDecoderEvent({{"event", "audioReady"}}); // clears the audio notice
        settle();
        send(plm3::aacConfig, c.payload);

        EXPECT_EQ(host.count("media_recorder configureAudio"), c.recorderConfigured ? 1 : 0);
        EXPECT_EQ(host.count("media_decoder configureAudio"), c.decoderConfigured ? 1 : 0);
        EXPECT_EQ(session->decoder().audioStatus(), c.audioStatus);
        const bool sent = std::any_of(controls.begin(), controls.end(), [](const Plm3Packet &p) {
            return p.type == plm3::receiverControl && p.payload == bytes({1, 1});
        });
        EXPECT_EQ(sent, c.playbackActiveSent);
    }
    const engine::Value expected =
        engine::ValueMap{{"audioSpecificConfig", engine::Bytes({0x12, 0x08})}, {"sampleRate", 44100}, {"channels", 1}};
    EXPECT_EQ(host.argumentsOf("media_recorder configureAudio"), std::vector<engine::Value>{expected});
    EXPECT_EQ(host.argumentsOf("media_decoder configureAudio"), std::vector<engine::Value>{expected});
}

TEST_F(SessionDispatch, StreamEventsByCode)
{
    struct Case {
        const char *what;
        QByteArray payload;
        std::optional<QString> androidNotice;
        int audioUnavailableCalls;
        bool playbackInactiveSent;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, 0, false},
        {"0x00", bytes({0}), std::nullopt, 0, false},
        {"0x06", bytes({6}), std::nullopt, 0, false},
        {"0x01 alone", bytes({1}), std::nullopt, 1, true},
        {"0x03 alone", bytes({3}), QStringLiteral("Phone speaker muted"), 0, false},
        {"0x03 with text", QByteArray("\x03Muted by Palimo"), QStringLiteral("Muted by Palimo"), 0, false},
        {"0x04 alone", bytes({4}), QStringLiteral("Android audio restored"), 0, false},
        {"0x05 alone", bytes({5}), QStringLiteral("Phone speaker could not be muted"), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.clear();
        controls.clear();
        send(plm3::streamEvent, c.payload);
        EXPECT_EQ(host.count("media_decoder audioUnavailable"), c.audioUnavailableCalls);
        if (c.androidNotice) {
            EXPECT_EQ(session->androidAudioStatus(), c.androidNotice);
        }
        const bool sent = std::any_of(controls.begin(), controls.end(), [](const Plm3Packet &p) {
            return p.type == plm3::receiverControl && p.payload == bytes({1, 0});
        });
        EXPECT_EQ(sent, c.playbackInactiveSent);
    }
}

TEST_F(SessionDispatch, AudioUnavailableWithAReasonShowsTheReasonAndOthersResynchronize)
{
    send(plm3::streamEvent, QByteArray("\x01No capture permission"));
    EXPECT_EQ(session->decoder().audioStatus(), QStringLiteral("No capture permission"));
    send(plm3::streamEvent, bytes({2}));
    EXPECT_EQ(host.count("media_decoder audioDiscontinuity"), 1);
    EXPECT_EQ(session->decoder().audioStatus(), QStringLiteral("Resynchronizing audio…"));
}

TEST_F(SessionDispatch, StatisticsAreKeptAndAnUnreadablePayloadBecomesTheError)
{
    send(plm3::streamStats, QByteArray(R"({"fps":60,"latencyMs":12.5,"transport":"usb"})"));
    ASSERT_TRUE(session->streamStats());
    EXPECT_EQ((*session->streamStats())["fps"], 60);
    EXPECT_EQ(session->streamStats()->dump(), R"({"fps":60,"latencyMs":12.5,"transport":"usb"})");

    send(plm3::streamStats, QByteArray("[1,2]"));
    ASSERT_TRUE(session->errorMessage());
    EXPECT_FALSE(session->errorMessage()->isEmpty());
    EXPECT_TRUE(session->streamStats()); // the last good statistics stay
    EXPECT_TRUE(phone->isConnected());
}

TEST_F(SessionDispatch, ControlAndHandshakePacketsDoNothing)
{
    const int before = rebuilds;
    for (auto type : {app::MediaPacketType::hello, app::MediaPacketType::accept, app::MediaPacketType::reject,
                      app::MediaPacketType::pairRequest, app::MediaPacketType::pairChallenge,
                      app::MediaPacketType::pairConfirm, app::MediaPacketType::pairAccept, app::MediaPacketType::ping,
                      app::MediaPacketType::pong, app::MediaPacketType::receiverControl})
        session->handlePacket(app::MediaPacket(type, 0, 0, engine::Bytes({1, 2, 3})));
    drainEvents();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(rebuilds, before);
}
