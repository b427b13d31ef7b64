#include "runner/audio/audio_player_node.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The account tells a sound that ran dry because it came late from one that
// ran dry because the output took sound faster than the clock: a stream at
// 1000 Hz in buffers of 10 frames, one due every 10 ms of the clock, and an
// output that takes 10 frames a period.
TEST(AudioPlayerNodeTest, AccountTellsLateSoundFromAFastOutput)
{
    using Clock = AudioPlayerNode::Clock;
    struct Case {
        const char *name;
        int periodMs;     // clock time between two periods the output takes: 10 is real time
        int pauseFromMs;  // from then the sound stops coming ...
        int pauseUntilMs; // ... until then, when what fell due comes at once; -1: it never comes again
        std::int64_t drySpells, lateSpells, lateGaps; // drySpells -1: one in most periods
    };
    const Case cases[] = {
        {"on time, real-time output", 10, 0, 0, 0, 0, 0},
        {"on time, output twice as fast", 5, 0, 0, -1, 0, 0},
        {"sound held up 120 ms", 10, 200, 320, 1, 1, 1},
        {"sound ends: the silence after it is no gap", 10, 200, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Clock::time_point now{};
        AudioPlayerNode node([&now] { return now; });
        node.setSampleRate(1000);
        int nextBuffer = 0;
        const auto scheduleDue = [&] {
            const int dueMs =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
            const bool held = dueMs >= c.pauseFromMs && (c.pauseUntilMs < 0 || dueMs < c.pauseUntilMs);
            for (; !held && nextBuffer * 10 <= dueMs + 40; ++nextBuffer)
                node.scheduleBuffer(ramp(1, 10));
        };
        scheduleDue(); // the prebuffer: 50 ms
        node.play();
        // The fast output is fed for as long as the real-time one, and then some.
        for (int period = 0; period < 60 * 10 / c.periodMs; ++period) {
            scheduleDue();
            render(node, 10, 1);
            now += std::chrono::milliseconds(c.periodMs);
        }
        const AudioPlayerNode::PlayAccount account = node.account();
        if (c.drySpells < 0) {
            EXPECT_GT(account.drySpells, 40);
        } else {
            EXPECT_EQ(account.drySpells, c.drySpells);
        }
        EXPECT_EQ(account.lateSpells, c.lateSpells);
        EXPECT_EQ(account.lateGaps, c.lateGaps);
        EXPECT_NEAR(account.takenSeconds / account.playedSeconds, 10.0 / c.periodMs, 0.05);
        if (c.lateSpells > 0) {
            EXPECT_GE(account.mostLateSeconds, 0.04);
        }
    }
}

} // namespace
