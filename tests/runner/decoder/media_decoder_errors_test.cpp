#include "runner/decoder/media_decoder_plugin.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_decoder_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace palimo;
using engine::Bytes;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

namespace {

struct ErrorCase {
    const char *name;
    const char *method;
    Value arguments;
    const char *code; // nullptr: success with a null value
    const char *message;
};

const Bytes someBytes(std::vector<std::uint8_t>{0, 0, 0, 1, 0x09, 0xF0});
const Bytes audioConfig(std::vector<std::uint8_t>{0x12, 0x10});

constexpr const char *kDecoderState = "Create the media decoder before submitting H.264 data";
constexpr const char *kNoFrame = "A decoded frame is required";
constexpr const char *kAudioConfig = "AAC configuration is incomplete";
constexpr const char *kAudioState = "Configure AAC audio before submitting data";

// Calls that fail the same way whether or not "create" ran.
std::vector<ErrorCase> malformedCalls()
{
    return {
        {"decodeVideo without a map", "decodeVideo", Value(someBytes), "INVALID_DECODER_STATE", kDecoderState},
        {"decodeVideo data as integers", "decodeVideo", ValueMap{{"data", ValueList{0, 0, 0, 1, 9, 240}}, {"ptsUs", 0}},
         "INVALID_DECODER_STATE", kDecoderState},
        {"decodeVideo without data", "decodeVideo", ValueMap{{"ptsUs", 0}}, "INVALID_DECODER_STATE", kDecoderState},
        {"decodeVideo ptsUs as text", "decodeVideo", ValueMap{{"data", someBytes}, {"ptsUs", "0"}},
         "INVALID_DECODER_STATE", kDecoderState},
        {"captureScreenshot path not text", "captureScreenshot", Value(42), "NO_FRAME", kNoFrame},
        {"captureScreenshot without argument", "captureScreenshot", Value(), "NO_FRAME", kNoFrame},
        {"configureAudio without a map", "configureAudio", Value(), "INVALID_AUDIO_CONFIGURATION", kAudioConfig},
        {"configureAudio config as text", "configureAudio",
         ValueMap{{"audioSpecificConfig", "1210"}, {"sampleRate", 48000.0}, {"channels", 2}},
         "INVALID_AUDIO_CONFIGURATION", kAudioConfig},
        {"configureAudio without channels", "configureAudio",
         ValueMap{{"audioSpecificConfig", audioConfig}, {"sampleRate", 48000}}, "INVALID_AUDIO_CONFIGURATION",
         kAudioConfig},
        {"configureAudio sampleRate as text", "configureAudio",
         ValueMap{{"audioSpecificConfig", audioConfig}, {"sampleRate", "48000"}, {"channels", 2}},
         "INVALID_AUDIO_CONFIGURATION", kAudioConfig},
        {"decodeAudio data as integers", "decodeAudio", ValueMap{{"data", ValueList{1, 2}}, {"ptsUs", 0}},
         "INVALID_AUDIO_STATE", kAudioState},
        {"decodeAudio without ptsUs", "decodeAudio", ValueMap{{"data", someBytes}}, "INVALID_AUDIO_STATE", kAudioState},
        {"setMuted with a number", "setMuted", Value(1), "INVALID_MUTE_VALUE", "Mute must be a boolean"},
        {"setMuted without argument", "setMuted", Value(), "INVALID_MUTE_VALUE", "Mute must be a boolean"},
        {"setVolume with text", "setVolume", Value("0.5"), "INVALID_VOLUME_VALUE",
         "Volume must be a number between zero and one"},
    };
}

class MediaDecoderErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner::MediaDecoderPlugin::registerWith(engine.registrarFor("MediaDecoderPlugin"));
        app.listen();
    }

    void expectAll(const std::vector<ErrorCase> &cases)
    {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const auto result = app.call(c.method, c.arguments);
            if (!c.code) {
                EXPECT_TRUE(result.isSuccess()) << result.debugString();
                EXPECT_TRUE(result.value.isNull());
                continue;
            }
            ASSERT_TRUE(result.isError()) << result.debugString();
            EXPECT_EQ(result.errorCode, c.code);
            EXPECT_EQ(result.errorMessage, c.message);
            EXPECT_TRUE(result.errorDetails.isNull());
        }
    }

    engine::Engine engine;
    test::MediaDecoderApp app{engine, false};
};

} // namespace

TEST_F(MediaDecoderErrorsTest, BeforeCreateMediaCallsFailAndTheRestReplyNilSilently)
{
    auto cases = malformedCalls();
    const std::vector<ErrorCase> beforeCreate = {
        {"decodeVideo before create", "decodeVideo", ValueMap{{"data", someBytes}, {"ptsUs", 0}},
         "INVALID_DECODER_STATE", kDecoderState},
        {"captureScreenshot before create", "captureScreenshot", Value("/tmp/shot.png"), "NO_FRAME", kNoFrame},
        {"configureAudio before create", "configureAudio",
         ValueMap{{"audioSpecificConfig", audioConfig}, {"sampleRate", 48000}, {"channels", 2}},
         "INVALID_AUDIO_CONFIGURATION", kAudioConfig},
        {"decodeAudio before create", "decodeAudio", ValueMap{{"data", someBytes}, {"ptsUs", 0}}, "INVALID_AUDIO_STATE",
         kAudioState},
        {"setMuted before create", "setMuted", Value(true), nullptr, nullptr},
        {"setVolume before create", "setVolume", Value(0.5), nullptr, nullptr},
        {"audioUnavailable before create", "audioUnavailable", Value(), nullptr, nullptr},
        {"audioDiscontinuity before create", "audioDiscontinuity", Value(), nullptr, nullptr},
        {"dispose before create", "dispose", Value(), nullptr, nullptr},
    };
    cases.insert(cases.end(), beforeCreate.begin(), beforeCreate.end());
    expectAll(cases);
    // Nothing was created, so nothing runs on a queue: what the calls sent
    // has crossed once the main loop's turns queued so far have run.
    test::drainEvents();
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.call("noSuchMethod").isNotImplemented());
}

TEST_F(MediaDecoderErrorsTest, AfterCreateOnlyMalformedCallsFail)
{
    ASSERT_TRUE(app.call("create").isSuccess());
    auto cases = malformedCalls();
    const std::vector<ErrorCase> created = {
        {"captureScreenshot before any frame", "captureScreenshot", Value("/tmp/shot.png"), "NO_FRAME", kNoFrame},
        {"decodeAudio before configureAudio", "decodeAudio", ValueMap{{"data", someBytes}, {"ptsUs", 0}}, nullptr,
         nullptr},
        {"configureAudio with no channels", "configureAudio",
         ValueMap{{"audioSpecificConfig", audioConfig}, {"sampleRate", 48000}, {"channels", 0}}, nullptr, nullptr},
        {"configureAudio with sample rate 0", "configureAudio",
         ValueMap{{"audioSpecificConfig", audioConfig}, {"sampleRate", 0}, {"channels", 2}}, nullptr, nullptr},
        {"setVolume above one", "setVolume", Value(2.5), nullptr, nullptr},
        {"setMuted", "setMuted", Value(false), nullptr, nullptr},
        // Numbers that do not fit a 64-bit time are saturated, never undefined.
        {"decodeVideo with a NaN time", "decodeVideo",
         ValueMap{{"data", someBytes}, {"ptsUs", std::numeric_limits<double>::quiet_NaN()}}, nullptr, nullptr},
        {"decodeVideo with a huge time", "decodeVideo", ValueMap{{"data", someBytes}, {"ptsUs", 1e300}}, nullptr,
         nullptr},
        {"decodeVideo with a double time", "decodeVideo", ValueMap{{"data", someBytes}, {"ptsUs", 1.5}}, nullptr,
         nullptr},
    };
    cases.insert(cases.end(), created.begin(), created.end());
    expectAll(cases);
    // The audio queue answers "audioUnavailable" after the work queued before it.
    ASSERT_TRUE(app.call("audioUnavailable").isSuccess());
    ASSERT_TRUE(app.waitForEvent("audioUnavailable"));
    // A delimiter alone is no picture, and audio was never configured: no other event.
    EXPECT_EQ(app.eventNames(), std::vector<std::string>{"audioUnavailable"});

    // A packet without start codes is accepted; the decode queue reports it,
    // after the units queued before it, which sent nothing.
    app.clear();
    ASSERT_TRUE(app.call("decodeVideo", ValueMap{{"data", Bytes(std::vector<std::uint8_t>{0x65, 1, 2})}, {"ptsUs", 0}})
                    .isSuccess());
    ASSERT_TRUE(app.waitForEvent("error"));
    EXPECT_EQ(app.last("error").at("message").asString(), "Received an H.264 packet without Annex B start codes");
    EXPECT_EQ(app.log(), (std::vector<std::string>{"reply:decodeVideo", "event:error"})); // after the reply
    ASSERT_TRUE(app.call("dispose").isSuccess());
}
