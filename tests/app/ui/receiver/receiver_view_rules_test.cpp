#include "app/ui/receiver/receiver_view_rules.h"

#include <gtest/gtest.h>

namespace palimo::app {
namespace {

using namespace receiver_rules;

ReceiverViewModel withFrame(ReceiverViewModel model)
{
    model.hasFrame = true;
    model.textureId = 7;
    model.width = 1080;
    model.height = 2400;
    return model;
}

ReceiverViewModel connectedPlaying()
{
    ReceiverViewModel model;
    model.connected = true;
    model.playing = true;
    return model;
}

TEST(ReceiverContentRules, FirstApplyingRuleDecides)
{
    struct Case {
        const char *name;
        ReceiverViewModel model;
        ReceiverContent expected;
    };
    ReceiverViewModel stoppedWithError = withFrame(connectedPlaying());
    stoppedWithError.playing = false;
    stoppedWithError.errorMessage = QStringLiteral("PLM3 magic mismatch");
    ReceiverViewModel frameAndError = withFrame(connectedPlaying());
    frameAndError.decoderError = QStringLiteral("decoder failed");
    ReceiverViewModel zeroWidth = withFrame(connectedPlaying());
    zeroWidth.width = 0;
    ReceiverViewModel noTexture = withFrame(connectedPlaying());
    noTexture.textureId.reset();
    ReceiverViewModel decoderErrorOnly = connectedPlaying();
    decoderErrorOnly.decoderError = QStringLiteral("decoder failed");
    ReceiverViewModel disconnectedError;
    disconnectedError.errorMessage = QStringLiteral("Pairing approval was denied");
    ReceiverViewModel lastFrameWhileReconnecting = withFrame({});
    lastFrameWhileReconnecting.reconnecting = true;

    const Case cases[] = {
        {"stopped wins over frame and error", stoppedWithError, ReceiverContent::PlaybackStopped},
        {"frame wins over error", frameAndError, ReceiverContent::Video},
        {"zero width is no video", zeroWidth, ReceiverContent::WaitingForVideo},
        {"no texture is no video", noTexture, ReceiverContent::WaitingForVideo},
        {"decoder error shows the error card", decoderErrorOnly, ReceiverContent::Error},
        // Without a phone the pairing card stays the way onward; it shows the error itself.
        {"an error without a phone leaves the pairing card", disconnectedError, ReceiverContent::PairingCard},
        {"nothing connected shows pairing", ReceiverViewModel{}, ReceiverContent::PairingCard},
        {"connected without frame waits", connectedPlaying(), ReceiverContent::WaitingForVideo},
        {"a gone phone's last frame gives way to the pairing card", lastFrameWhileReconnecting,
         ReceiverContent::PairingCard},
    };
    for (const Case &c : cases)
        EXPECT_EQ(content(c.model), c.expected) << c.name;
}

TEST(ReceiverContentRules, ScreenErrorComesBeforeDecoderError)
{
    ReceiverViewModel model;
    model.decoderError = QStringLiteral("decoder");
    EXPECT_EQ(errorText(model), QStringLiteral("decoder"));
    model.errorMessage = QStringLiteral("receiver");
    EXPECT_EQ(errorText(model), QStringLiteral("receiver"));
}

TEST(ReceiverLayerRules, EachLayerFollowsItsCondition)
{
    ReceiverViewModel model;
    ReceiverLayers none = layers(model);
    EXPECT_FALSE(none.phoneAudioNotice || none.hostAudioNotice || none.statsPanel || none.recordingPill ||
                 none.reconnectOverlay || none.playbackBar);

    model.showStats = true;
    EXPECT_FALSE(layers(model).statsPanel) << "no panel before the first statistics";
    model.streamStats = Json::object();
    model.androidAudioStatus = QStringLiteral("Phone audio unavailable");
    model.audioStatus = QStringLiteral("Mac audio muted");
    model.waitingForKeyframe = true;
    model.reconnecting = true;
    model.hasPairedDevice = true;
    model.connected = true;
    const ReceiverLayers all = layers(model);
    EXPECT_TRUE(all.phoneAudioNotice && all.hostAudioNotice && all.statsPanel && all.recordingPill &&
                all.reconnectOverlay && all.playbackBar);
}

TEST(ReceiverLayerRules, WithoutAPhoneTheNoticeWaitsOnlyForAPairedOneAndNoStatisticsCoverTheCard)
{
    struct Case {
        const char *name;
        bool reconnecting, hasPairedDevice;
        bool notice;
    };
    const Case cases[] = {
        {"a paired phone went away", true, true, true},
        {"a refused pairing with nothing paired", true, false, false},
        {"the only phone was forgotten", true, false, false},
        {"never connected", false, true, false},
    };
    for (const Case &c : cases) {
        ReceiverViewModel model;
        model.reconnecting = c.reconnecting;
        model.hasPairedDevice = c.hasPairedDevice;
        model.showStats = true;
        model.streamStats = Json::object();
        const ReceiverLayers shown = layers(model);
        EXPECT_EQ(shown.reconnectOverlay, c.notice) << c.name;
        EXPECT_FALSE(shown.statsPanel) << c.name;
    }
}

TEST(StatsRowsRules, ValuesByTheRules)
{
    struct Case {
        const char *name;
        const char *stats;
        const char *transport;
        std::vector<QString> values;
    };
    const Case cases[] = {
        {"empty object over wifi", "{}", "wifi", {"Wi-Fi", "— ms", "—", "— Mbps", "—%", "0", "Unavailable"}},
        {"empty object over usb", "{}", "usb", {"USB", "— ms", "—", "— Mbps", "—%", "0", "USB"}},
        {"numbers as they came",
         R"({"latencyMs":42,"fps":59.9,"bitrateMbps":12.5,"queuePercent":3,"droppedVideo":7,"wifi":"5 GHz -48 dBm"})",
         "wifi",
         {"Wi-Fi", "42 ms", "59.9", "12.5 Mbps", "3%", "7", "5 GHz -48 dBm"}},
        {"usb in the object wins over wifi",
         R"({"transport":"usb","wifi":"5 GHz"})",
         "wifi",
         {"USB", "— ms", "—", "— Mbps", "—%", "0", "USB"}},
        {"wifi in the object wins over the screen's usb",
         R"({"transport":"wifi"})",
         "usb",
         {"Wi-Fi", "— ms", "—", "— Mbps", "—%", "0", "Unavailable"}},
        {"texts where numbers belong",
         R"({"latencyMs":"low","fps":true})",
         "wifi",
         {"Wi-Fi", "low ms", "true", "— Mbps", "—%", "0", "Unavailable"}},
    };
    const std::vector<QString> labels = {"Transport", "Latency", "FPS", "Bitrate", "Queue", "Dropped", "Link"};
    for (const Case &c : cases) {
        const std::vector<StatsRow> rows = statsRows(Json::parse(c.stats), QString::fromUtf8(c.transport));
        ASSERT_EQ(rows.size(), labels.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].label, labels[i]) << c.name;
            EXPECT_EQ(rows[i].value, c.values[i]) << c.name << " row " << i;
        }
    }
}

TEST(DurationFormat, MinutesAndSecondsTwoDigitsAtLeast)
{
    const std::pair<double, const char *> cases[] = {
        {0, "00:00"},      {59.5, "01:00"},  {59.4, "00:59"}, {65, "01:05"},
        {3725.4, "62:05"}, {6000, "100:00"}, {0.5, "00:01"},  {-0.4, "00:00"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(_formatDuration(seconds), QString::fromUtf8(expected)) << seconds;
}

TEST(RecordingPillRules, WaitingThenRunningText)
{
    ReceiverViewModel model;
    model.waitingForKeyframe = true;
    EXPECT_EQ(recordingPill(model).text, QStringLiteral("RECORDING • WAITING FOR KEYFRAME"));
    EXPECT_EQ(recordingPill(model).icon, QStringLiteral("hourglass_empty"));

    const std::tuple<double, std::int64_t, const char *> running[] = {
        {65, std::int64_t(12.3 * 1048576), "REC  01:05  12.3 MB"},
        {0, 0, "REC  00:00  0.0 MB"},
        {1, 1048576, "REC  00:01  1.0 MB"},
    };
    model.recording = true;
    for (const auto &[seconds, bytes, expected] : running) {
        model.durationSeconds = seconds;
        model.bytes = bytes;
        EXPECT_EQ(recordingPill(model).text, QString::fromUtf8(expected));
        EXPECT_EQ(recordingPill(model).icon, QStringLiteral("fiber_manual_record"));
    }
}

TEST(ShortcutRules, KeysWithoutModifiers)
{
    using Kind = ShortcutIntent::Kind;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool blocked;
        std::optional<ShortcutIntent> expected;
    };
    const Case cases[] = {
        {Qt::Key_Space, Qt::NoModifier, false, ShortcutIntent{Kind::TogglePlayback}},
        {Qt::Key_M, Qt::NoModifier, false, ShortcutIntent{Kind::ToggleMute}},
        {Qt::Key_Up, Qt::NoModifier, false, ShortcutIntent{Kind::Volume, 0.05}},
        {Qt::Key_Right, Qt::NoModifier, false, ShortcutIntent{Kind::Volume, 0.05}},
        {Qt::Key_Down, Qt::NoModifier, false, ShortcutIntent{Kind::Volume, -0.05}},
        {Qt::Key_Left, Qt::NoModifier, false, ShortcutIntent{Kind::Volume, -0.05}},
        {Qt::Key_Up, Qt::KeypadModifier, false, ShortcutIntent{Kind::Volume, 0.05}},
        {Qt::Key_Space, Qt::ControlModifier, false, std::nullopt},
        {Qt::Key_M, Qt::ShiftModifier, false, std::nullopt},
        {Qt::Key_Up, Qt::AltModifier, false, std::nullopt},
        {Qt::Key_Left, Qt::MetaModifier, false, std::nullopt},
        {Qt::Key_Space, Qt::NoModifier, true, std::nullopt},
        {Qt::Key_P, Qt::NoModifier, false, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortcut(c.key, c.modifiers, c.blocked), c.expected) << c.key << " " << int(c.modifiers);
}

} // namespace
} // namespace palimo::app
