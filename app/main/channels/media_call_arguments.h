#pragma once

#include "engine/value.h"

#include <cstdint>

namespace palimo::app {

// The arguments the decoder and the recorder channels take alike.

/// {"data": data, "ptsUs": ptsUs}: one coded sample.
engine::Value sampleArguments(engine::Bytes data, std::int64_t ptsUs);
/// {"audioSpecificConfig", "sampleRate", "channels"}: the audio configuration.
engine::Value audioConfigArguments(engine::Bytes audioSpecificConfig, std::int64_t sampleRate, std::int64_t channels);

} // namespace palimo::app
