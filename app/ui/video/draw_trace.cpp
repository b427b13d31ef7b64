#include "draw_trace.h"

#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"

#include <QFile>

#include <cstdio>

namespace palimo::app {

namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(500);

} // namespace

std::unique_ptr<DrawTrace> DrawTrace::fromEnvironment()
{
    const QString path = qEnvironmentVariable("PALIMO_DRAW_TRACE");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<DrawTrace>(path);
}

DrawTrace::DrawTrace(QString path, QObject *parent)
    : QObject(parent), _path(std::move(path)), _queue(std::make_shared<engine::DispatchQueue>("palimo.draw_trace"))
{
    _pending.reserve(256);
    _timer.setInterval(kFlushInterval);
    connect(&_timer, &QTimer::timeout, this, &DrawTrace::flush);
    _timer.start();
}

DrawTrace::~DrawTrace()
{
    flush();
    // The last batch is still written, on the queue, once it is retired.
    engine::QueueRetirement::process().retire(std::move(_queue));
}

void DrawTrace::record(std::int64_t ptsUs, Clock::time_point drawn)
{
    _pending.push_back({ptsUs, std::chrono::duration_cast<std::chrono::nanoseconds>(drawn.time_since_epoch()).count()});
}

void DrawTrace::flush()
{
    if (_pending.empty())
        return;
    std::vector<Line> lines;
    lines.swap(_pending);
    _pending.reserve(256);
    _queue->async([path = QFile::encodeName(_path), lines = std::move(lines)] {
        std::FILE *file = std::fopen(path.constData(), "a");
        if (!file) {
            qWarning("Draw trace %s cannot be written", path.constData());
            return;
        }
        for (const Line &line : lines)
            std::fprintf(file, "%lld %lld\n", static_cast<long long>(line.ptsUs), static_cast<long long>(line.drawnNs));
        std::fclose(file);
    });
}

} // namespace palimo::app
