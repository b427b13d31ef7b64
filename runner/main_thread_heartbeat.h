#pragma once

#include "engine/trace_file.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace palimo::runner {

/// A beat on the main thread every few milliseconds, for measuring how long
/// the main thread is held: every gap between two beats longer than
/// `kReportedGap` is appended to `path` as one line "gap start_steady_ns
/// length_ns", through a `TraceFile`. Off unless PALIMO_HEARTBEAT_TRACE names
/// the file.
class MainThreadHeartbeat : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{4};
    static constexpr std::chrono::milliseconds kReportedGap{12};

    /// The heartbeat the environment asks for, or null.
    static std::unique_ptr<MainThreadHeartbeat> fromEnvironment();

    explicit MainThreadHeartbeat(QString path, QObject *parent = nullptr);
    ~MainThreadHeartbeat() override;

private:
    void _beat();

    QTimer _beatTimer;
    Clock::time_point _last;
    engine::TraceFile _file;
};

} // namespace palimo::runner
