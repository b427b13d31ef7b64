#pragma once

#include "timed_clip.h"

#include <optional>
#include <vector>

namespace palimo::bench {

/// CPU seconds per second of video that libavcodec spends decoding `units`
/// (Annex B, `parameterSets` ahead of the first) in one thread of this
/// process, each picture at its time with a sleep between, as any live
/// receiver decodes, over `videoSeconds`. Beside ffmpeg's flat-out figure, it shows what decoding
/// at the stream's own pace costs on this machine (caches and clocks that go
/// cold between pictures). Empty when the decoder cannot be opened.
std::optional<double> pacedDecodeCpuPerSecond(const test::ByteVector &parameterSets,
                                              const std::vector<TimedUnit> &units, double videoSeconds);

} // namespace palimo::bench
