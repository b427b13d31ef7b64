#include "engine/texture_registry.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace palimo::engine;

namespace {
struct NoFrames : TextureSource {
    std::shared_ptr<const PixelBuffer> copyPixelBuffer() override { return nullptr; }
};
} // namespace

TEST(TextureRegistry, FrameNoticesFromOtherThreadsArriveOnTheMainThreadCoalesced)
{
    TextureRegistry registry;
    auto source = std::make_shared<NoFrames>();
    const auto id = registry.registerTexture(source);
    EXPECT_EQ(registry.source(id), source);
    int notices = 0;
    QObject::connect(&registry, &TextureRegistry::frameAvailable, [&](qint64 got) {
        EXPECT_EQ(got, id);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++notices;
    });
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i)
            registry.markFrameAvailable(id);
    });
    producer.join();
    palimo::test::drainEvents();
    EXPECT_EQ(notices, 1);
    registry.markFrameAvailable(id);
    palimo::test::drainEvents();
    EXPECT_EQ(notices, 2);

    const auto second = registry.registerTexture(source);
    EXPECT_NE(second, id);
    registry.unregisterTexture(id);
    EXPECT_EQ(registry.source(id), nullptr);
    registry.markFrameAvailable(id);
    palimo::test::drainEvents();
    EXPECT_EQ(notices, 2);
}
