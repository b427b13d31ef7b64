#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace palimo::runner {

/// SIGTERM, SIGINT and SIGHUP (a service manager, Ctrl+C, a logout) start the
/// application's ordinary quit: the handler only writes the signal's number
/// into a socket pair, and the main loop reads it and calls `onSignal`. A
/// second of these signals, while the first is still being handled, ends the
/// process at once with 128 + its number.
///
/// One per process (the handlers are the process's); main thread. The
/// handlers stay installed for the rest of the process.
class QuitSignals : public QObject {
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    /// False when the socket pair or a handler could not be set up.
    bool installed() const { return _installed; }

private:
    void _read();

    std::function<void(int)> _onSignal;
    int _readEnd = -1;
    QSocketNotifier *_notifier = nullptr;
    bool _installed = false;
};

} // namespace palimo::runner
