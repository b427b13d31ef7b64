#include "desk_run.h"

#include "app/network/tcp_receiver.h"
#include "app/security/secure_pairing_manager.h"
#include "engine/channel_names.h"
#include "runner/system/mac_system_plugin.h"
#include "tests/support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdio>

namespace palimo::bench {

using namespace std::chrono_literals;

DeskRun::DeskRun()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !_x11.connected())
        throw SetupError("needs an X display (scripts/bench.sh runs Xvfb)");
    if (!_folder.isValid())
        throw SetupError("no temporary folder");
    runner::MacSystemPlugin::registerWith(_engine.registrarFor("MacSystemPlugin"), &_hostWindow);
    _system = std::make_unique<engine::MethodChannel>(_engine.appMessenger(), engine::channels::kSystem);
    if (!_call("getSecret", engine::Value("receiver_id")).isSuccess())
        throw SetupError("the secret store does not answer (scripts/bench.sh runs one)");
    // Earlier runs leave their phones in the keyring.
    if (!_call("deleteSecret", engine::Value("paired_devices")).isSuccess())
        throw SetupError("the paired phones cannot be cleared");
    _desk.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&_desk, &QProcess::readyReadStandardError, &_desk, [this] { _readErrors(); });
}

DeskRun::~DeskRun()
{
    if (_desk.state() != QProcess::NotRunning) {
        _desk.kill();
        _desk.waitForFinished(5000);
    }
}

engine::MethodResult DeskRun::_call(const std::string &method, engine::Value arguments)
{
    auto result = std::make_shared<std::optional<engine::MethodResult>>();
    _system->invokeMethod(method, std::move(arguments)).then([result](const engine::MethodResult &r) { *result = r; });
    if (!test::waitUntil([&] { return result->has_value(); }, 20s))
        throw SetupError("no reply to " + method);
    return **result;
}

QString DeskRun::pairBeforehand(const QString &deviceId)
{
    app::SecurePairingManager pairing(_engine.appMessenger());
    test::awaitTask(pairing.initialize(), 120s);
    return test::awaitTask(pairing.pair(deviceId));
}

void DeskRun::setSecret(const QString &key, const QString &value)
{
    engine::ValueMap arguments;
    arguments.emplace("key", engine::Value(key.toStdString()));
    arguments.emplace("value", engine::Value(value.toStdString()));
    if (!_call("setSecret", engine::Value(std::move(arguments))).isSuccess())
        throw SetupError("cannot store " + key.toStdString());
}

void DeskRun::start()
{
    QFile::remove(tracePath());
    QFile::remove(audioFile());
    QFile::remove(heartbeatPath());
    _window.reset();
    _errorLines.clear();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", path("home"));
    environment.insert("XDG_CONFIG_HOME", path("config"));
    environment.insert("SDL_AUDIODRIVER", "disk");
    environment.insert("SDL_DISKAUDIOFILE", audioFile());
    environment.insert("PALIMO_DRAW_TRACE", tracePath());
    environment.insert("PALIMO_HEARTBEAT_TRACE", heartbeatPath());
    QDir().mkpath(path("home"));
    _desk.setProcessEnvironment(environment);
    _desk.start(QDir(QStringLiteral(PALIMO_BINARY_DIR)).filePath("palimo_desk"), {});
    if (!_desk.waitForStarted(5000))
        throw SetupError("palimo_desk does not start");
    if (!test::waitUntil([&] { return (_window = _x11.findWindow(QStringLiteral("Palimo"))).has_value(); }, 20s))
        throw SetupError("no Palimo window");
}

std::optional<quint16> DeskRun::_listeningPort() const
{
    // Other programs on the machine may advertise the same service: the
    // program's own log line names its port.
    static const QRegularExpression listening(QStringLiteral("receiver listening on port (\\d+)"));
    for (const QString &line : _errorLines) {
        if (const auto match = listening.match(line); match.hasMatch())
            return match.captured(1).toUShort();
    }
    return std::nullopt;
}

void DeskRun::connectPhone(test::Plm3Peer &phone, const QString &deviceId, const QString &credential)
{
    std::optional<quint16> port;
    if (!test::waitUntil([&] { return (port = _listeningPort()).has_value(); }, 40s))
        throw SetupError("the program does not listen");
    if (!phone.connectTo(*port))
        throw SetupError("the phone cannot connect");
    phone.sendHello(deviceId, credential,
                    app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
    std::optional<test::Plm3Packet> packet;
    const bool answered = test::waitUntil(
        [&] {
            packet = phone.nextPacket(0ms);
            return packet && (packet->type == test::plm3::accept || packet->type == test::plm3::reject);
        },
        10s);
    if (!answered || packet->type != test::plm3::accept)
        throw SetupError("the hello was not accepted: " +
                         (answered ? packet->payload.toStdString() : std::string("no answer")));
}

bool DeskRun::closeWindow()
{
    if (_window)
        _x11.requestClose(*_window);
    if (!test::waitUntil([&] { return _desk.state() == QProcess::NotRunning; }, 20s))
        return false;
    _readErrors();
    return _desk.exitStatus() == QProcess::NormalExit && _desk.exitCode() == 0;
}

std::optional<QRect> DeskRun::windowGeometry() const
{
    return _window ? _x11.geometry(*_window) : std::nullopt;
}

QPoint DeskRun::windowCentre() const
{
    const auto frame = windowGeometry();
    return frame ? frame->center() : QPoint();
}

void DeskRun::_readErrors()
{
    _partialLine += _desk.readAllStandardError();
    qsizetype end = 0;
    while ((end = _partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = _partialLine.left(end);
        _partialLine.remove(0, end + 1);
        std::fprintf(stderr, "  [palimo_desk] %s\n", line.constData());
        _errorLines.append(QString::fromUtf8(line));
    }
}

} // namespace palimo::bench
