#pragma once

#include "tests/support/media_fixtures.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace palimo::bench {

/// One access unit of a stream and its time.
struct TimedUnit {
    const test::ByteVector *unit; // Annex B
    std::int64_t ptsUs;
};

/// Writes `units` into a Matroska file at `path` with their own times, so
/// that ffmpeg and ffplay read the stream as the phone sent it, pauses
/// included. `parameterSets` (Annex B) are the stream's configuration; when
/// empty, those of the first unit. Whether the file was written.
bool writeTimedClip(const QString &path, const test::ByteVector &parameterSets, const std::vector<TimedUnit> &units,
                    int width, int height);

} // namespace palimo::bench
