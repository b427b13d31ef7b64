#include "runner/main_thread_heartbeat.h"

namespace palimo::runner {

namespace {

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
    : QObject(parent), _last(Clock::now()), _file(std::move(path), "gap", "palimo.heartbeat")
{
    _beatTimer.setTimerType(Qt::PreciseTimer);
    _beatTimer.setInterval(kInterval);
    connect(&_beatTimer, &QTimer::timeout, this, &MainThreadHeartbeat::_beat);
    _beatTimer.start();
}

MainThreadHeartbeat::~MainThreadHeartbeat()
{
    // A gap still open at the end is recorded too; the trace writes it as it goes.
    _beat();
}

void MainThreadHeartbeat::_beat()
{
    const Clock::time_point now = Clock::now();
    if (now - _last > kReportedGap)
        _file.add(nanoseconds(_last.time_since_epoch()), nanoseconds(now - _last));
    _last = now;
}

} // namespace palimo::runner
