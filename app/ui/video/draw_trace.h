#pragma once

#include "engine/trace_file.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace palimo::app {

/// A record of when each video frame was drawn, for measuring the whole
/// program from outside: one line "pts_us end_of_draw_steady_ns" per frame,
/// appended to `path` through a `TraceFile`.
class DrawTrace {
public:
    using Clock = std::chrono::steady_clock;

    /// The trace the environment asks for (PALIMO_DRAW_TRACE names the file),
    /// or null.
    static std::unique_ptr<DrawTrace> fromEnvironment();

    explicit DrawTrace(QString path);

    /// Main thread; never blocks.
    void record(std::int64_t ptsUs, Clock::time_point drawn);

private:
    engine::TraceFile _file;
};

} // namespace palimo::app
