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

namespace palimo::runner {

/// A beat on the main thread every few milliseconds, for measuring how long
/// the main thread is held: every gap between two beats longer than
/// `kReportedGap` is appended to `path` as one line "gap start_steady_ns
/// length_ns". Lines are written on a queue of their own every half second
/// and when the heartbeat goes. Off unless PALIMO_HEARTBEAT_TRACE names the file.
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
    struct Gap {
        std::int64_t startNs;
        std::int64_t lengthNs;
    };

    void _beat();
    void _flush();

    const QString _path;
    QTimer _beatTimer;
    QTimer _flushTimer;
    Clock::time_point _last;
    std::vector<Gap> _pending;
    std::shared_ptr<engine::DispatchQueue> _queue;
};

} // namespace palimo::runner
