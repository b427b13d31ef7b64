#include "runner/main_thread_heartbeat.h"

#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"

#include <QFile>

#include <cstdio>

namespace palimo::runner {

namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(500);

std::int64_t nanoseconds(MainThreadHeartbeat::Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

} // namespace

std::unique_ptr<MainThreadHeartbeat> MainThreadHeartbeat::fromEnvironment()
{
    const QString path = qEnvironmentVariable("PALIMO_HEARTBEAT_TRACE");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<MainThreadHeartbeat>(path);
}

MainThreadHeartbeat::MainThreadHeartbeat(QString path, QObject *parent)
    : QObject(parent), _path(std::move(path)), _last(Clock::now()),
      _queue(std::make_shared<engine::DispatchQueue>("palimo.heartbeat"))
{
    _beatTimer.setTimerType(Qt::PreciseTimer);
    _beatTimer.setInterval(kInterval);
    connect(&_beatTimer, &QTimer::timeout, this, &MainThreadHeartbeat::_beat);
    _beatTimer.start();
    _flushTimer.setInterval(kFlushInterval);
    connect(&_flushTimer, &QTimer::timeout, this, &MainThreadHeartbeat::_flush);
    _flushTimer.start();
}

MainThreadHeartbeat::~MainThreadHeartbeat()
{
    _beat();
    _flush();
    // The last batch is still written, on the queue, once it is retired.
    engine::QueueRetirement::process().retire(std::move(_queue));
}

void MainThreadHeartbeat::_beat()
{
    const Clock::time_point now = Clock::now();
    if (now - _last > kReportedGap)
        _pending.push_back({nanoseconds(_last.time_since_epoch()), nanoseconds(now - _last)});
    _last = now;
}

void MainThreadHeartbeat::_flush()
{
    if (_pending.empty())
        return;
    std::vector<Gap> gaps;
    gaps.swap(_pending);
    _queue->async([path = QFile::encodeName(_path), gaps = std::move(gaps)] {
        std::FILE *file = std::fopen(path.constData(), "a");
        if (!file) {
            qWarning("Heartbeat trace %s cannot be written", path.constData());
            return;
        }
        for (const Gap &gap : gaps)
            std::fprintf(file, "gap %lld %lld\n", static_cast<long long>(gap.startNs),
                         static_cast<long long>(gap.lengthNs));
        std::fclose(file);
    });
}

} // namespace palimo::runner
