#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace palimo::engine {
class DispatchQueue;
}

namespace palimo::app {

/// A record of when each video frame was drawn, for measuring the whole
/// program from outside: one line "pts_us end_of_draw_steady_ns" per frame,
/// appended to `path`. Lines are kept in memory on the main thread and
/// written on a queue of its own every half second and when the trace goes
/// (that last batch is written after the trace is gone, when its queue is
/// retired).
class DrawTrace : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    /// The trace the environment asks for (PALIMO_DRAW_TRACE names the file),
    /// or null.
    static std::unique_ptr<DrawTrace> fromEnvironment();

    explicit DrawTrace(QString path, QObject *parent = nullptr);
    ~DrawTrace() override;

    /// Main thread; never blocks.
    void record(std::int64_t ptsUs, Clock::time_point drawn);

private:
    struct Line {
        std::int64_t ptsUs;
        std::int64_t drawnNs;
    };

    void flush();

    const QString _path;
    std::vector<Line> _pending;
    QTimer _timer;
    std::shared_ptr<engine::DispatchQueue> _queue;
};

} // namespace palimo::app
