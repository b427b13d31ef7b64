#include "app/network/frame_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace palimo::app;

// Frames of random sizes, fed in random chunk sizes, come out whole and in order
// whatever the buffer does to keep its memory compact.
TEST(FrameBuffer, CutsFramesOutOfArbitraryChunks)
{
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 400; ++i) {
        std::size_t size = 1 + random() % (i % 10 == 0 ? 300000 : 2000);
        std::vector<std::uint8_t> frame(size);
        for (auto &b : frame)
            b = static_cast<std::uint8_t>(random());
        for (int k = 3; k >= 0; --k)
            stream.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
        stream.insert(stream.end(), frame.begin(), frame.end());
        frames.push_back(std::move(frame));
    }
    FrameBuffer buffer;
    std::size_t next = 0, offset = 0;
    while (offset < stream.size()) {
        std::size_t chunk = std::min<std::size_t>(stream.size() - offset, 1 + random() % 70000);
        std::uint8_t *tail = buffer.prepareAppend(chunk);
        std::copy_n(stream.data() + offset, chunk, tail);
        buffer.commitAppend(chunk);
        offset += chunk;
        for (;;) {
            auto step = buffer.next();
            ASSERT_NE(step.kind, FrameBuffer::Next::InvalidLength);
            if (step.kind == FrameBuffer::Next::NeedMore)
                break;
            ASSERT_LT(next, frames.size());
            ASSERT_TRUE(std::equal(step.frame.begin(), step.frame.end(), frames[next].begin(), frames[next].end()))
                << "frame " << next;
            buffer.consumeFrame();
            ++next;
        }
    }
    EXPECT_EQ(next, frames.size());
    EXPECT_EQ(buffer.size(), 0u);
}
