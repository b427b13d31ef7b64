#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"
#include "runner/media/av_handles.h"
#include "runner/video/warm_memory.h"
#include "tests/support/media_fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <future>
#include <thread>

using namespace palimo;

namespace {

// The sanitizers bring allocators of their own, which the warm memory is not for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// Page faults of the calling thread while a fresh decoder decodes `unit`.
long faultsOfAFirstDecode(const test::ByteVector &unit)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    runner::AvCodecContextPtr context(avcodec_alloc_context3(codec));
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0)
        return -1;
    runner::AvPacketPtr packet = runner::makeAvPacket();
    runner::AvFramePtr frame = runner::makeAvFrame();
    av_new_packet(packet.get(), static_cast<int>(unit.size()));
    std::copy(unit.begin(), unit.end(), packet->data);
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const bool decoded =
        avcodec_send_packet(context.get(), packet.get()) == 0 && avcodec_receive_frame(context.get(), frame.get()) == 0;
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    return decoded ? after.ru_minflt - before.ru_minflt : -1;
}

} // namespace

TEST(WarmMemory, AThreadWarmedAheadDecodesItsFirst1080pIDRInMemoryAlreadyResident)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "a sanitizer's allocator serves this build, not the C library's";
    // A fresh 1080p decoder takes some 1400 new pages for its first IDR
    // (tables and the first picture); on a warmed thread nearly none are new.
    test::MediaFixtures fixtures;
    const auto units = test::splitAccessUnits(test::readFile(fixtures.h264Clip(1920, 1080, 1, 30, 30)));
    ASSERT_FALSE(units.empty());
    long faults = -1;
    std::thread fresh([&] {
        runner::warmThreadMemory(16 << 20);
        faults = faultsOfAFirstDecode(units.front());
    });
    fresh.join();
    ASSERT_GE(faults, 0) << "the IDR did not decode";
    EXPECT_LT(faults, 300);
}

TEST(WarmMemory, OnAQueueItWarmsOnlyUntilOtherWorkOfThatQueueIsDue)
{
    // The work behind it, a stream's first IDR, must not wait for memory
    // made ready for its own sake: it takes what is warm by then.
    constexpr std::size_t kBytes = 48 << 20;
    struct Case {
        const char *name;
        bool workBehind;
    };
    for (const Case &c : {Case{"nothing behind it", false}, Case{"work queued behind it", true}}) {
        SCOPED_TRACE(c.name);
        engine::QueueRetirement retirement;
        const auto queue = engine::DispatchQueue::create("palimo.test.warm", retirement);
        std::promise<void> release;
        std::promise<std::size_t> warmed;
        std::promise<void> behindRan;
        // Held until everything is queued, so that the warm starts with the work behind it already due.
        queue->async([gate = release.get_future().share()] { gate.wait(); });
        queue->async([&] { warmed.set_value(runner::warmThreadMemory(kBytes)); });
        if (c.workBehind)
            queue->async([&] { behindRan.set_value(); });
        release.set_value();
        const std::size_t bytes = warmed.get_future().get();
        if (c.workBehind) {
            EXPECT_EQ(bytes, 0u);
            behindRan.get_future().get();
        } else {
            EXPECT_GE(bytes, kBytes);
        }
    }
}
