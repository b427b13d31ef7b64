#pragma once

#include "tests/support/media_fixtures.h"

#include <optional>
#include <vector>

namespace palimo::bench {

/// CPU seconds per second of video that libavcodec spends decoding `units`
/// (Annex B, `parameterSets` ahead of the first) in one thread of this
/// process, one picture per frame interval with a sleep between, as any live
/// receiver decodes. Beside ffmpeg's flat-out figure, it shows what decoding
/// at the stream's own pace costs on this machine (caches and clocks that go
/// cold between pictures). Empty when the decoder cannot be opened.
std::optional<double> pacedDecodeCpuPerSecond(const test::ByteVector &parameterSets,
                                              const std::vector<test::ByteVector> &units, int framesPerSecond);

} // namespace palimo::bench
