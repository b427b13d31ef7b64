#pragma once

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/x11/x11_window.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace palimo::test {

/// Thrown when a run of the real program cannot be set up (no display, no
/// keyring, no window...).
struct DeskSetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The real palimo_desk under the X display, for the end-to-end tests and the
/// benchmarks: its own home and settings folder, the session's keyring (through
/// the host's system plugin on an engine of its own), and SDL's disk audio.
/// Main thread; the waits spin the event loop.
class DeskRun {
public:
    /// Why the program cannot run here; `ready` when it can.
    struct Readiness {
        enum Kind { ready, noDisplay, noKeyring, broken } kind = ready;
        std::string message;
    };

    DeskRun();
    ~DeskRun();
    DeskRun(const DeskRun &) = delete;
    DeskRun &operator=(const DeskRun &) = delete;

    /// Checks the display and the keyring and clears the phones earlier runs
    /// left paired in it.
    Readiness check();
    /// `check`, throwing DeskSetupError unless ready.
    void prepare();

    /// Pairs `deviceId` through the real pairing manager; its credential.
    QString pairBeforehand(const QString &deviceId);
    /// A call on the host's system channel (the keyring); not implemented
    /// when no reply comes.
    engine::MethodResult callSystem(const std::string &method, engine::Value arguments = {});
    /// Stores a setting the program reads from the keyring (DeskSetupError when it cannot).
    void setSecret(const QString &key, const QString &value);

    /// Starts the program (again, after it ended) and waits for its window;
    /// throws DeskSetupError when it does not start or shows none.
    void start();
    /// Says hello with `credential` on a connected `phone`; the reason when
    /// the program does not accept it, empty when it does.
    std::string sayHello(Plm3Peer &phone, const QString &deviceId, const QString &credential);
    /// The port the program's log names as the one it listens on, once it
    /// does, read from `errorLines` or `logFile`: other programs on the
    /// machine may advertise the same service.
    std::optional<quint16> listeningPort(std::chrono::milliseconds timeout);
    /// Connects `phone` to the port the program's log names and says hello;
    /// throws DeskSetupError when the program does not let it in.
    void connectPhone(Plm3Peer &phone, const QString &deviceId, const QString &credential);
    /// The port that this program advertises over DNS-SD, as a phone on the
    /// network finds it: told apart from other programs on the machine by the
    /// receiver id it keeps in the keyring.
    std::optional<quint16> advertisedPort();
    /// Asks the window to close and waits for the program to end; whether it
    /// ended with 0 in time.
    bool closeWindow();
    /// Kills the program if it still runs.
    void stop();

    std::int64_t pid() const { return desk.processId(); }
    bool running() const { return desk.state() != QProcess::NotRunning; }
    std::optional<QRect> windowGeometry() const;
    QPoint windowCentre() const;
    /// The window as the display shows it.
    QImage grab() const;

    QString path(const QString &name) const { return folder.filePath(name); }
    QString audioFile() const { return path(QStringLiteral("audio.raw")); }
    QString tracePath() const { return path(QStringLiteral("draw_trace.txt")); }
    /// The program's main-thread heartbeat trace (`readHeartbeatGaps`).
    QString heartbeatPath() const { return path(QStringLiteral("heartbeat.txt")); }
    /// Lines the program wrote to its standard error so far (with `keepErrorLines`).
    const QStringList &errorLines() const { return _errorLines; }

    // What `start` does, set before it.
    /// The program's standard error is echoed and kept as `errorLines`.
    bool keepErrorLines = false;
    /// When set (and `keepErrorLines` is not), the program's standard error
    /// (its log) goes to this file instead of the caller's own.
    QString logFile;
    /// The program writes its draw and heartbeat traces; each start begins
    /// them and the audio file empty.
    bool traced = false;
    /// Changes `start` makes last to the program's environment.
    std::function<void(QProcessEnvironment &)> adjustEnvironment;
    /// The program `start` runs: the one of the build folder unless a test installs one.
    QString program;

    // The parts, for the runs that handle the program or its window themselves.
    X11Client x11;
    engine::Engine engine;
    QWidget hostWindow;
    QTemporaryDir folder;
    QProcess desk;
    std::optional<std::uint64_t> window;

private:
    void _readErrors();

    std::unique_ptr<engine::MethodChannel> _system;
    QByteArray _partialLine;
    QStringList _errorLines;
};

} // namespace palimo::test
