#pragma once

#include "app/ui/receiver/receiver_view_model.h"

#include <cstdint>

namespace palimo::test {

/// The view's model while a phone plays a 1080x2400 portrait stream on
/// texture `textureId`, with the stats panel showing `statsJson`.
inline app::ReceiverViewModel livePortraitModel(std::int64_t textureId, const char *statsJson)
{
    app::ReceiverViewModel model;
    model.connected = true;
    model.playing = true;
    model.hasFrame = true;
    model.textureId = textureId;
    model.width = 1080;
    model.height = 2400;
    model.showStats = true;
    model.streamStats = app::Json::parse(statsJson);
    return model;
}

} // namespace palimo::test
