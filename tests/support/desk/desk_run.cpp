#include "desk_run.h"

#include "app/network/tcp_receiver.h"
#include "app/security/secure_pairing_manager.h"
#include "engine/channel_names.h"
#include "runner/system/mac_system_plugin.h"
#include "tests/support/avahi_browse.h"
#include "tests/support/event_loop.h"
#include "tests/support/security_await.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>

#include <cstdio>

namespace palimo::test {

using namespace std::chrono_literals;

DeskRun::DeskRun() : program(QDir(QStringLiteral(PALIMO_BINARY_DIR)).filePath(QStringLiteral("palimo_desk")))
{
    runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), &hostWindow);
    _system = std::make_unique<engine::MethodChannel>(engine.appMessenger(), engine::channels::kSystem);
    QObject::connect(&desk, &QProcess::readyReadStandardError, &desk, [this] {
        if (keepErrorLines)
            _readErrors();
    });
}

DeskRun::~DeskRun()
{
    stop();
}

void DeskRun::stop()
{
    if (desk.state() != QProcess::NotRunning) {
        desk.kill();
        desk.waitForFinished(5000);
    }
}

DeskRun::Readiness DeskRun::check()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return {Readiness::noDisplay, "needs an X display (the test and bench commands run Xvfb)"};
    if (!x11.connected())
        return {Readiness::broken, "the X display does not let a client in"};
    if (!folder.isValid())
        return {Readiness::broken, "no temporary folder"};
    const engine::MethodResult probe = callSystem("getSecret", engine::Value("receiver_id"));
    if (!probe.isSuccess())
        return {Readiness::noKeyring, "the secret store does not answer: " + probe.debugString()};
    // Earlier runs leave their phones in the one keyring.
    if (!callSystem("deleteSecret", engine::Value("paired_devices")).isSuccess())
        return {Readiness::broken, "the paired phones cannot be cleared"};
    return {};
}

void DeskRun::prepare()
{
    if (const Readiness readiness = check(); readiness.kind != Readiness::ready)
        throw DeskSetupError(readiness.message);
}

engine::MethodResult DeskRun::callSystem(const std::string &method, engine::Value arguments)
{
    auto result = std::make_shared<std::optional<engine::MethodResult>>();
    _system->invokeMethod(method, std::move(arguments)).then([result](const engine::MethodResult &r) { *result = r; });
    if (!waitUntil([&] { return result->has_value(); }, 20s))
        return engine::MethodResult::notImplemented();
    return **result;
}

QString DeskRun::pairBeforehand(const QString &deviceId)
{
    app::SecurePairingManager pairing(engine.appMessenger());
    awaitTask(pairing.initialize(), 120s);
    return awaitTask(pairing.pair(deviceId));
}

void DeskRun::setSecret(const QString &key, const QString &value)
{
    engine::ValueMap arguments;
    arguments.emplace("key", engine::Value(key.toStdString()));
    arguments.emplace("value", engine::Value(value.toStdString()));
    if (!callSystem("setSecret", engine::Value(std::move(arguments))).isSuccess())
        throw DeskSetupError("cannot store " + key.toStdString());
}

void DeskRun::start()
{
    window.reset();
    _errorLines.clear();
    _partialLine.clear();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", path("home"));
    environment.insert("XDG_CONFIG_HOME", path("config"));
    environment.insert("SDL_AUDIODRIVER", "disk");
    environment.insert("SDL_DISKAUDIOFILE", audioFile());
    if (traced) {
        QFile::remove(tracePath());
        QFile::remove(audioFile());
        QFile::remove(heartbeatPath());
        environment.insert("PALIMO_DRAW_TRACE", tracePath());
        environment.insert("PALIMO_HEARTBEAT_TRACE", heartbeatPath());
        // The "First unit:" lines the benchmarks read.
        QString rules = environment.value("QT_LOGGING_RULES");
        rules += QStringLiteral("%1palimo.trace.firstunit.info=true").arg(rules.isEmpty() ? "" : ";");
        environment.insert("QT_LOGGING_RULES", rules);
    }
    QDir().mkpath(path("home"));
    if (adjustEnvironment)
        adjustEnvironment(environment);
    desk.setProcessEnvironment(environment);
    if (keepErrorLines) {
        desk.setProcessChannelMode(QProcess::SeparateChannels);
    } else if (!logFile.isEmpty()) {
        desk.setProcessChannelMode(QProcess::SeparateChannels);
        desk.setStandardErrorFile(logFile);
    } else {
        desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    desk.start(program, {});
    if (!desk.waitForStarted(5000))
        throw DeskSetupError("palimo_desk does not start");
    if (!waitUntil([&] { return (window = x11.findWindow(QStringLiteral("Palimo"))).has_value(); }, 20s))
        throw DeskSetupError("no Palimo window");
}

std::string DeskRun::sayHello(Plm3Peer &phone, const QString &deviceId, const QString &credential)
{
    phone.sendHello(deviceId, credential,
                    app::TcpReceiver::capabilityH264 | app::TcpReceiver::capabilityReceiverControl);
    std::optional<Plm3Packet> packet;
    const bool answered = waitUntil(
        [&] {
            packet = phone.nextPacket(0ms);
            return packet && (packet->type == plm3::accept || packet->type == plm3::reject);
        },
        10s);
    if (!answered)
        return "no answer to the hello";
    return packet->type == plm3::accept ? std::string() : "the hello was rejected: " + packet->payload.toStdString();
}

std::optional<quint16> DeskRun::listeningPort(std::chrono::milliseconds timeout)
{
    static const QRegularExpression listening(QStringLiteral("receiver listening on port (\\d+)"));
    const auto logLines = [this] {
        if (keepErrorLines)
            return _errorLines;
        QFile log(logFile);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split('\n') : QStringList();
    };
    std::optional<quint16> port;
    waitUntil(
        [&] {
            for (const QString &line : logLines()) {
                if (const auto match = listening.match(line); match.hasMatch()) {
                    port = match.captured(1).toUShort();
                    break;
                }
            }
            return port.has_value();
        },
        timeout);
    return port;
}

void DeskRun::connectPhone(Plm3Peer &phone, const QString &deviceId, const QString &credential)
{
    const std::optional<quint16> port = listeningPort(40s);
    if (!port)
        throw DeskSetupError("the program does not listen");
    if (!phone.connectTo(*port))
        throw DeskSetupError("the phone cannot connect");
    if (const std::string refused = sayHello(phone, deviceId, credential); !refused.empty())
        throw DeskSetupError(refused);
}

std::optional<quint16> DeskRun::advertisedPort()
{
    const engine::MethodResult id = callSystem("getSecret", engine::Value("receiver_id"));
    if (!id.isSuccess() || !id.value.isString())
        return std::nullopt;
    return advertisedPortOf(QString::fromStdString(id.value.asString()));
}

bool DeskRun::closeWindow()
{
    if (window)
        x11.requestClose(*window);
    if (!waitUntil([&] { return desk.state() == QProcess::NotRunning; }, 20s))
        return false;
    if (keepErrorLines)
        _readErrors();
    return desk.exitStatus() == QProcess::NormalExit && desk.exitCode() == 0;
}

std::optional<QRect> DeskRun::windowGeometry() const
{
    return window ? x11.geometry(*window) : std::nullopt;
}

QPoint DeskRun::windowCentre() const
{
    const auto frame = windowGeometry();
    return frame ? frame->center() : QPoint();
}

QImage DeskRun::grab() const
{
    return QGuiApplication::primaryScreen()->grabWindow(*window).toImage();
}

void DeskRun::_readErrors()
{
    _partialLine += desk.readAllStandardError();
    qsizetype end = 0;
    while ((end = _partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = _partialLine.left(end);
        _partialLine.remove(0, end + 1);
        std::fprintf(stderr, "  [palimo_desk] %s\n", line.constData());
        _errorLines.append(QString::fromUtf8(line));
    }
}

} // namespace palimo::test
