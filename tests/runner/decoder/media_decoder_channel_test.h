#pragma once

#include "runner/decoder/media_decoder_plugin.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/h264_video_toolbox_decoder.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_decoder_app.h"
#include "tests/support/media_fixtures.h"

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace palimo::test {

/// The decoder plugin on a real engine, driven through its channel as App
/// does, with a consumer that pulls the latest frame on every notice.
class MediaDecoderChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures = new MediaFixtures; }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    void SetUp() override
    {
        plugin = runner::MediaDecoderPlugin::registerWith(engine.registrarFor("MediaDecoderPlugin"));
        QObject::connect(&engine.textures(), &engine::TextureRegistry::frameAvailable, [this](qint64 id) {
            // The consumer's side: pull the latest frame on each notice.
            if (auto source = engine.textures().source(id))
                consumed = source->copyPixelBuffer();
            ++notices;
        });
        app.listen();
    }

    std::int64_t create()
    {
        const auto result = app.call("create");
        EXPECT_TRUE(result.isSuccess());
        return result.value.asInt();
    }

    // Feeds access units as App does, one "decodeVideo" per unit, never
    // letting the backlog reach the decoder's limit so that nothing drops.
    void feed(const std::vector<ByteVector> &units, std::int64_t firstPts, std::size_t from = 0,
              std::size_t to = SIZE_MAX)
    {
        to = std::min(to, units.size());
        for (std::size_t i = from; i < to; ++i) {
            ASSERT_TRUE(waitUntil([&] { return plugin->videoDecoder()->pendingAccessUnits() < 5; }));
            app.decodeVideo(units[i], firstPts + static_cast<std::int64_t>(i - from) * 33'333);
            drainEvents();
        }
    }

    // The pts of the texture's latest frame, or -1 when it holds none.
    std::int64_t latestPts(std::int64_t textureId)
    {
        auto buffer = engine.textures().source(textureId)->copyPixelBuffer();
        auto frame = std::dynamic_pointer_cast<const runner::AvFramePixelBuffer>(buffer);
        return frame ? frame->frame().pts : -1;
    }

    static inline MediaFixtures *fixtures = nullptr;
    engine::Engine engine;
    std::shared_ptr<runner::MediaDecoderPlugin> plugin;
    MediaDecoderApp app{engine, false};
    std::shared_ptr<const engine::PixelBuffer> consumed;
    int notices = 0;
};

} // namespace palimo::test
