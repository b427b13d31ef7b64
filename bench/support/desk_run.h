#pragma once

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "tests/runner/window/x11_window.h"
#include "tests/support/plm3_peer.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace palimo::bench {

/// Thrown when a run cannot be set up (no display, no keyring, no window...).
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The real palimo_desk under the X display, for benchmarks: its own home and
/// settings folder, the session's keyring, SDL's disk audio, the draw trace,
/// and a phone paired beforehand. The program's standard error is echoed and
/// kept. Main thread; the waits spin the event loop.
class DeskRun {
public:
    DeskRun();
    ~DeskRun();
    DeskRun(const DeskRun &) = delete;
    DeskRun &operator=(const DeskRun &) = delete;

    /// Pairs `deviceId` through the real pairing manager; its credential.
    QString pairBeforehand(const QString &deviceId);
    /// Stores a setting the program reads from the keyring.
    void setSecret(const QString &key, const QString &value);

    /// Starts the program (again, after `closeWindow`: the trace and the
    /// audio file start empty) and waits for its window.
    void start();
    /// Connects `phone` to the port the program listens on and says hello with `credential`.
    void connectPhone(test::Plm3Peer &phone, const QString &deviceId, const QString &credential);
    /// Asks the window to close and waits for the program to end; whether it
    /// ended with 0 in time.
    bool closeWindow();

    std::int64_t pid() const { return _desk.processId(); }
    bool running() const { return _desk.state() != QProcess::NotRunning; }
    std::optional<QRect> windowGeometry() const;
    QPoint windowCentre() const;

    QString path(const QString &name) const { return _folder.filePath(name); }
    QString tracePath() const { return path(QStringLiteral("draw_trace.txt")); }
    QString audioFile() const { return path(QStringLiteral("audio.raw")); }
    /// The program's main-thread heartbeat trace (`readHeartbeatGaps`).
    QString heartbeatPath() const { return path(QStringLiteral("heartbeat.txt")); }
    /// Lines the program wrote to its standard error so far.
    const QStringList &errorLines() const { return _errorLines; }

private:
    engine::MethodResult _call(const std::string &method, engine::Value arguments);
    std::optional<quint16> _listeningPort() const;
    void _readErrors();

    test::X11Client _x11;
    engine::Engine _engine;
    QWidget _hostWindow;
    std::unique_ptr<engine::MethodChannel> _system;
    QTemporaryDir _folder;
    QProcess _desk;
    std::optional<std::uint64_t> _window;
    QByteArray _partialLine;
    QStringList _errorLines;
};

} // namespace palimo::bench
