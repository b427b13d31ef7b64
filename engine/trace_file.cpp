#include "trace_file.h"

#include "dispatch_queue.h"

#include <QFile>

#include <chrono>
#include <cstdio>

namespace palimo::engine {

namespace {
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
constexpr std::size_t kBatch = 256;
} // namespace

TraceFile::TraceFile(QString path, std::string linePrefix, const char *queueLabel, QObject *parent)
    : QObject(parent), _path(std::move(path)), _prefix(linePrefix.empty() ? std::string() : linePrefix + ' '),
      _queue(DispatchQueue::create(queueLabel))
{
    _pending.reserve(kBatch);
    _timer.setInterval(kFlushInterval);
    connect(&_timer, &QTimer::timeout, this, &TraceFile::flush);
    _timer.start();
}

TraceFile::~TraceFile()
{
    flush();
}

void TraceFile::add(std::int64_t first, std::int64_t second)
{
    _pending.push_back({first, second});
}

void TraceFile::flush()
{
    if (_pending.empty())
        return;
    std::vector<Line> lines;
    lines.swap(_pending);
    _pending.reserve(kBatch);
    _queue->async([path = QFile::encodeName(_path), prefix = _prefix, lines = std::move(lines)] {
        std::FILE *file = std::fopen(path.constData(), "a");
        if (!file) {
            qWarning("Trace file %s cannot be written", path.constData());
            return;
        }
        for (const Line &line : lines)
            std::fprintf(file, "%s%lld %lld\n", prefix.c_str(), static_cast<long long>(line.first),
                         static_cast<long long>(line.second));
        std::fclose(file);
    });
}

} // namespace palimo::engine
