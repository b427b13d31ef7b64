#include "runner/audio/audio_player_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using palimo::runner::AudioPlayerNode;
using palimo::runner::PcmBuffer;

namespace {

// A mono buffer whose samples count up from `first`.
std::shared_ptr<const PcmBuffer> ramp(float first, int frames)
{
    auto buffer = PcmBuffer::create(1, frames);
    for (int i = 0; i < frames; ++i)
        buffer->channel(0)[i] = first + static_cast<float>(i);
    buffer->setFrameLength(frames);
    return buffer;
}

std::vector<float> render(AudioPlayerNode &node, int frames, int channels)
{
    std::vector<float> out(static_cast<std::size_t>(frames * channels), -99.0f);
    node.render(out.data(), frames, channels);
    return out;
}

TEST(AudioPlayerNodeTest, RendersScheduledBuffersBackToBackOnlyWhilePlaying)
{
    AudioPlayerNode node;
    node.scheduleBuffer(ramp(1, 3));
    node.scheduleBuffer(ramp(10, 2));
    EXPECT_EQ(render(node, 2, 1), (std::vector<float>{0, 0})) << "silent before play";

    node.play();
    node.setVolume(0.5f);
    // Interleaved over two channels, both fed from the mono buffers; silence
    // after the end of what is scheduled.
    EXPECT_EQ(render(node, 4, 2), (std::vector<float>{0.5f, 0.5f, 1, 1, 1.5f, 1.5f, 5, 5}));
    EXPECT_EQ(render(node, 2, 1), (std::vector<float>{5.5f, 0}));
    EXPECT_EQ(node.queuedFrames(), 0);
}

TEST(AudioPlayerNodeTest, StopDropsWhatIsScheduled)
{
    AudioPlayerNode node;
    node.play();
    node.scheduleBuffer(ramp(1, 4));
    EXPECT_EQ(render(node, 1, 1), (std::vector<float>{1}));
    node.stop();
    EXPECT_EQ(node.queuedFrames(), 0);
    node.play();
    EXPECT_EQ(render(node, 2, 1), (std::vector<float>{0, 0}));
}

TEST(AudioPlayerNodeTest, QueueIsBoundedByDroppingTheOldestBuffers)
{
    AudioPlayerNode node;
    node.setSampleRate(1000); // at most one second: 1000 frames
    node.play();
    node.scheduleBuffer(ramp(0, 600));
    EXPECT_EQ(render(node, 100, 1).front(), 0.0f);
    node.scheduleBuffer(ramp(1000, 400)); // 900 queued: all kept
    EXPECT_EQ(node.queuedFrames(), 900);
    node.scheduleBuffer(ramp(2000, 400)); // 1300: the partly played first buffer goes
    EXPECT_EQ(node.queuedFrames(), 800);
    EXPECT_EQ(render(node, 1, 1).front(), 1000.0f);
}

} // namespace
