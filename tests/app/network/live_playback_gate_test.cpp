#include "app/network/live_playback_gate.h"

#include <gtest/gtest.h>

using namespace palimo::app;

namespace {
MediaPacket packet(MediaPacketType type, std::uint16_t flags = 0)
{
    return MediaPacket(type, flags, 0, {});
}
} // namespace

TEST(LivePlaybackGate, PassesEverythingAtFirstAndWaitsForAKeyFrameAfterPlay)
{
    LivePlaybackGate gate;
    EXPECT_TRUE(gate.playing);
    EXPECT_FALSE(gate.waitingForKeyframe);
    EXPECT_TRUE(gate.acceptVideo(packet(MediaPacketType::h264AccessUnit)));

    gate.play();
    EXPECT_TRUE(gate.waitingForKeyframe);
    EXPECT_FALSE(gate.acceptVideo(packet(MediaPacketType::h264AccessUnit)));
    EXPECT_FALSE(gate.acceptVideo(packet(MediaPacketType::h264AccessUnit, 0xFFFE)));
    EXPECT_TRUE(gate.acceptVideo(packet(MediaPacketType::h264Config)));
    EXPECT_TRUE(gate.acceptVideo(packet(MediaPacketType::h264AccessUnit, MediaPacket::keyframeFlag)));
    EXPECT_FALSE(gate.waitingForKeyframe);
    EXPECT_TRUE(gate.acceptVideo(packet(MediaPacketType::h264AccessUnit)));
}

TEST(LivePlaybackGate, StoppedGatePassesOnlyConfigAndNonVideoIsAlwaysRefused)
{
    LivePlaybackGate gate;
    gate.stop();
    EXPECT_FALSE(gate.playing);
    EXPECT_TRUE(gate.acceptVideo(packet(MediaPacketType::h264Config)));
    EXPECT_FALSE(gate.acceptVideo(packet(MediaPacketType::h264AccessUnit, MediaPacket::keyframeFlag)));

    gate.play();
    for (MediaPacketType type : MediaPacketType::values) {
        if (type == MediaPacketType::h264Config || type == MediaPacketType::h264AccessUnit)
            continue;
        EXPECT_FALSE(gate.acceptVideo(packet(type, MediaPacket::keyframeFlag))) << type.toString().toStdString();
    }
    EXPECT_TRUE(gate.waitingForKeyframe);
}
