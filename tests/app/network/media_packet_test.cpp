#include "app/network/media_packet.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace palimo::app;
using palimo::engine::Bytes;

namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector header(std::uint8_t version, std::uint8_t type, ByteVector rest = {})
{
    ByteVector bytes(16 + rest.size(), 0);
    const std::uint8_t head[6] = {0x50, 0x4C, 0x4D, 0x33, version, type};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    std::copy(rest.begin(), rest.end(), bytes.begin() + 16);
    return bytes;
}

ByteVector bytesOf(const std::string &text)
{
    return ByteVector(text.begin(), text.end());
}

std::string errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ProtocolFormatError &error) {
        return error.message().toStdString();
    }
    return "<no error>";
}

} // namespace

TEST(MediaPacketType, WireValuesNamesAndUnknownBytes)
{
    const std::vector<std::pair<int, const char *>> expected = {
        {1, "hello"},       {2, "accept"},         {3, "reject"},           {4, "streamEvent"},
        {5, "pairRequest"}, {6, "pairChallenge"},  {7, "pairConfirm"},      {8, "pairAccept"},
        {9, "ping"},        {10, "pong"},          {16, "h264Config"},      {17, "h264AccessUnit"},
        {32, "aacConfig"},  {33, "aacAccessUnit"}, {48, "receiverControl"}, {49, "streamStats"},
    };
    ASSERT_EQ(MediaPacketType::values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MediaPacketType type = MediaPacketType::values[i];
        EXPECT_EQ(type.value(), expected[i].first);
        EXPECT_EQ(type.index(), static_cast<int>(i));
        EXPECT_EQ(type.toString().toStdString(), std::string("MediaPacketType.") + expected[i].second);
        EXPECT_EQ(MediaPacketType::fromValue(expected[i].first)->value(), type.value());
    }
    int members = 0;
    for (int value = -1; value <= 256; ++value)
        members += MediaPacketType::fromValue(value).has_value() ? 1 : 0;
    EXPECT_EQ(members, 16);
}

TEST(MediaPacket, EncodeWritesHeaderAndPayloadAndDecodeReadsThemBack)
{
    const MediaPacket packet(MediaPacketType::h264AccessUnit, 0xFFFF, -1, Bytes(ByteVector{0, 0, 0, 1, 0x65}));
    const QByteArray encoded = packet.encode();
    const ByteVector expected = {0x50, 0x4C, 0x4D, 0x33, 3,    0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    1,    0x65};
    EXPECT_EQ(ByteVector(encoded.begin(), encoded.end()), expected);

    const MediaPacket decoded = MediaPacket::decode(expected);
    EXPECT_EQ(decoded.type(), MediaPacketType::h264AccessUnit);
    EXPECT_EQ(decoded.flags(), 65535);
    EXPECT_EQ(decoded.pts(), -1);
    EXPECT_TRUE(decoded.isKeyframe());
    EXPECT_EQ(decoded.payload().vector(), (ByteVector{0, 0, 0, 1, 0x65}));

    const MediaPacket big(MediaPacketType::pong, 0x0102, 0x0102030405060708, Bytes());
    const QByteArray empty = big.encode();
    ASSERT_EQ(empty.size(), 16);
    const MediaPacket back = MediaPacket::decode(std::span(reinterpret_cast<const std::uint8_t *>(empty.data()), 16));
    EXPECT_EQ(back.flags(), 0x0102);
    EXPECT_EQ(back.pts(), 0x0102030405060708);
    EXPECT_TRUE(back.payload().empty());
    EXPECT_FALSE(back.isKeyframe());
}

TEST(MediaPacket, DecodedPayloadIsACopy)
{
    ByteVector bytes = header(3, 9, {1, 2, 3});
    const MediaPacket packet = MediaPacket::decode(bytes);
    bytes[16] = 99;
    EXPECT_EQ(packet.payload().vector(), (ByteVector{1, 2, 3}));
}

TEST(MediaPacket, DecodeChecksInOrder)
{
    struct Case {
        const char *name;
        ByteVector bytes;
        std::string message;
    };
    ByteVector wrongMagicAndVersion = header(2, 1);
    wrongMagicAndVersion[3] = 0x32;
    ByteVector cutShort = header(3, 1);
    cutShort.pop_back();
    ByteVector firstMagicByteWrong = header(3, 1);
    firstMagicByteWrong[0] = 0x51;
    const std::vector<Case> cases = {
        {"15 bytes", ByteVector(15, 0x50), "PLM3 packet is shorter than its header"},
        {"empty", {}, "PLM3 packet is shorter than its header"},
        {"valid header cut short", cutShort, "PLM3 packet is shorter than its header"},
        {"wrong magic and version", wrongMagicAndVersion, "Peer is not using the secure PLM3 protocol"},
        {"first magic byte", firstMagicByteWrong, "Peer is not using the secure PLM3 protocol"},
        {"version 2", header(2, 1), "Unsupported PLM3 protocol version 2"},
        {"version 255 and bad type", header(255, 0), "Unsupported PLM3 protocol version 255"},
        {"type 11", header(3, 11), "Unknown PLM3 packet type 11"},
        {"type 0", header(3, 0), "Unknown PLM3 packet type 0"},
        {"type 255", header(3, 255), "Unknown PLM3 packet type 255"},
        {"type 48", header(3, 48), "<no error>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorOf([&] { MediaPacket::decode(c.bytes); }), c.message) << c.name;
    }
    EXPECT_EQ(MediaPacket::decode(header(3, 48)).type(), MediaPacketType::receiverControl);
}

TEST(MediaPacket, JsonPayloadIsCompactInInsertionOrder)
{
    Json object = Json::object();
    object["receiverId"] = "R";
    object["credential"] = "c";
    object["capabilities"] = 5;
    object["nested"] = Json::array({1, "é"});
    const Bytes payload = MediaPacket::jsonPayload(object);
    const std::string text(payload.vector().begin(), payload.vector().end());
    EXPECT_EQ(text, "{\"receiverId\":\"R\",\"credential\":\"c\",\"capabilities\":5,\"nested\":[1,\"\xC3\xA9\"]}");
    EXPECT_EQ(MediaPacket::decodeJson(payload.span()), object);
}

TEST(MediaPacket, JsonSizeLimitIsInclusiveInBothDirections)
{
    // {"k":"xxx..."} padded to an exact size.
    auto objectOfSize = [](std::size_t size) {
        Json object = Json::object();
        object["k"] = std::string(size - 8, 'x');
        return object;
    };
    EXPECT_EQ(MediaPacket::jsonPayload(objectOfSize(65536)).size(), 65536u);
    EXPECT_EQ(errorOf([&] { MediaPacket::jsonPayload(objectOfSize(65537)); }), "PLM3 control payload exceeds 64 KB");

    const std::string exact = objectOfSize(65536).dump();
    EXPECT_NO_THROW(MediaPacket::decodeJson(bytesOf(exact)));
    // One byte more, and not even JSON: the size is checked before parsing.
    ByteVector tooLarge(65537, 0xFF);
    EXPECT_EQ(errorOf([&] { MediaPacket::decodeJson(tooLarge); }), "PLM3 control payload exceeds 64 KB");
}

TEST(MediaPacket, DecodeJsonRefusesWhatIsNotAnObjectOrNotStrictUtf8)
{
    const std::string notObject = "PLM3 control payload must be an object";
    for (const char *text : {"[1,2]", "\"text\"", "42", "null", "true"})
        EXPECT_EQ(errorOf([&] { MediaPacket::decodeJson(bytesOf(text)); }), notObject) << text;

    const std::vector<ByteVector> malformed = {
        {'{', '"', 'a', '"', ':', '"', 0xC3, '"', '}'},                   // cut sequence
        {'{', '"', 'a', '"', ':', '"', 0xC0, 0xAF, '"', '}'},             // overlong
        {'{', '"', 'a', '"', ':', '"', 0xED, 0xA0, 0x80, '"', '}'},       // surrogate
        {'{', '"', 'a', '"', ':', '"', 0xF4, 0x90, 0x80, 0x80, '"', '}'}, // above U+10FFFF
        {'{', '"', 'a', '"', ':', '"', 0xFF, '"', '}'},
    };
    for (const ByteVector &bytes : malformed) {
        const std::string message = errorOf([&] { MediaPacket::decodeJson(bytes); });
        EXPECT_NE(message, "<no error>");
        EXPECT_NE(message, notObject);
    }
    for (const char *text : {"", "{", "{\"a\":}", "{} {}", "{\"a\":1,}"})
        EXPECT_NE(errorOf([&] { MediaPacket::decodeJson(bytesOf(text)); }), "<no error>") << text;

    // Four-byte characters and escapes are fine.
    const Json ok = MediaPacket::decodeJson(bytesOf("{\"a\":\"\xF0\x9F\x98\x80\",\"b\":\"\\u00e9\"}"));
    EXPECT_EQ(ok["b"], "\xC3\xA9");
}

TEST(MediaPacket, DeeplyNestedJsonIsHandled)
{
    std::string deep(30000, '[');
    deep += std::string(30000, ']');
    EXPECT_EQ(errorOf([&] { MediaPacket::decodeJson(bytesOf(deep)); }), "PLM3 control payload must be an object");
    std::string deepObject = "{\"a\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
    EXPECT_NO_THROW(MediaPacket::decodeJson(bytesOf(deepObject)));
}

TEST(MediaPayloads, StreamEventAacConfigAndReceiverControlLayouts)
{
    EXPECT_FALSE(parseStreamEvent({}).has_value());
    const auto bare = parseStreamEvent(ByteVector{0x01});
    EXPECT_EQ(bare->code, streamEventAudioUnavailable);
    EXPECT_FALSE(bare->hasText);
    const auto reason = parseStreamEvent(ByteVector{0x01, 0x41, 0x42, 0xE9});
    EXPECT_TRUE(reason->hasText);
    EXPECT_EQ(reason->text, QStringLiteral("AB\u00E9"));

    EXPECT_FALSE(parseAacConfig(ByteVector(7, 0)).has_value());
    const auto exact = parseAacConfig(ByteVector{0x00, 0x00, 0xBB, 0x80, 2, 9, 9, 9});
    EXPECT_EQ(exact->sampleRate, 48000u);
    EXPECT_EQ(exact->channelCount, 2);
    EXPECT_TRUE(exact->audioSpecificConfig.empty());
    const auto withAsc = parseAacConfig(ByteVector{0, 0, 0xAC, 0x44, 1, 0, 0, 0, 0x12, 0x10});
    EXPECT_EQ(withAsc->sampleRate, 44100u);
    EXPECT_EQ(withAsc->audioSpecificConfig.vector(), (ByteVector{0x12, 0x10}));

    EXPECT_EQ(playbackActivePayload(true).vector(), (ByteVector{0x01, 0x01}));
    EXPECT_EQ(playbackActivePayload(false).vector(), (ByteVector{0x01, 0x00}));
    EXPECT_EQ(controlCommandPayload(QStringLiteral("requestIdr")).vector(), bytesOf("{\"command\":\"requestIdr\"}"));
    const Bytes preset = controlCommandPayload(QStringLiteral("qualityPreset"), QStringLiteral("high"));
    EXPECT_EQ(preset.vector(), bytesOf("{\"command\":\"qualityPreset\",\"value\":\"high\"}"));
    EXPECT_EQ(preset.data()[0], 0x7B);
}
