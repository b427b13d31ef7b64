#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace palimo::engine {

class DispatchQueue;

/// A file of measurement lines for reading the program from outside (the
/// benchmarks do): each line is the prefix and two integers, "prefix a b".
/// Lines are kept in memory on the main thread and appended to the file on a
/// queue of the trace's own every half second and when the trace goes; that
/// last batch is written after the trace is gone, when its queue is retired.
class TraceFile : public QObject {
    Q_OBJECT

public:
    /// `linePrefix` starts every line ("" for none); `queueLabel` names the writer's queue.
    TraceFile(QString path, std::string linePrefix, const char *queueLabel, QObject *parent = nullptr);
    ~TraceFile() override;

    /// Main thread; never blocks.
    void add(std::int64_t first, std::int64_t second);
    /// Hands what was added so far to the queue.
    void flush();

private:
    struct Line {
        std::int64_t first;
        std::int64_t second;
    };

    const QString _path;
    const std::string _prefix;
    std::vector<Line> _pending;
    QTimer _timer;
    std::shared_ptr<DispatchQueue> _queue;
};

} // namespace palimo::engine
