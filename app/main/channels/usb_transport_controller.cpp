#include "usb_transport_controller.h"

#include "app/main/channels/host_event_entries.h"

#include <algorithm>

namespace palimo::app {

using engine::MethodResult;
using engine::Value;

namespace {

const MethodResult &checked(const MethodResult &result, const char *method)
{
    if (!result.isSuccess())
        throw ChannelCallError::from(result, method);
    return result;
}

// A path reply: a text, or null for none.
std::optional<QString> pathReply(const Value &value, const char *method)
{
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ChannelCallError("INVALID_REPLY", std::string("\"") + method + "\" did not reply a text or null");
    return QString::fromStdString(value.asString());
}

} // namespace

UsbTransportController::UsbTransportController(engine::BinaryMessenger &messenger)
    : ChannelClient(messenger, kMethodChannel, kEventChannel, "The USB transport client was destroyed")
{}

UsbTransportController::~UsbTransportController() = default;

QCoro::Task<> UsbTransportController::initialize()
{
    listenToEvents();
    co_await _askForAdb("findAdb");
}

QCoro::Task<QList<UsbDevice>> UsbTransportController::refreshDevices()
{
    const LifetimeToken::Watch alive = lifetime();
    engine::PendingResult pending = channel().invokeMethod("listUsbDevices");
    const MethodResult result = co_await pending;
    alive.throwIfGone();
    const Value &reply = checked(result, "listUsbDevices").value;
    if (!reply.isNull() && !reply.isList())
        throw ChannelCallError("INVALID_REPLY", "\"listUsbDevices\" did not reply a list");

    QList<UsbDevice> devices;
    if (reply.isList()) {
        for (const Value &entry : reply.asList()) {
            if (entry.isMap())
                devices << UsbDevice::fromMap(entry.asMap());
        }
    }
    _devices = devices;
    // A tunnel that is up or waiting for its cable is the state to show (with
    // the host's message about it): the list changes only the devices then.
    if (_state == QLatin1String("tunnelReady") || _state == QLatin1String("disconnected")) {
        notifyListeners();
        co_return QList<UsbDevice>(_devices);
    }
    const bool anyUnauthorized = std::any_of(_devices.begin(), _devices.end(), [](const UsbDevice &device) {
        return device.state() == QLatin1String("unauthorized");
    });
    if (anyUnauthorized)
        _state = QStringLiteral("unauthorized");
    else if (_devices.isEmpty())
        _state = QStringLiteral("noDevice");
    else if (_devices.size() == 1)
        _state = QStringLiteral("deviceReady");
    else
        _state = QStringLiteral("multipleDevices");
    notifyListeners();
    // QCoro moves from what co_return names, so hand back a copy.
    co_return QList<UsbDevice>(_devices);
}

QCoro::Task<bool> UsbTransportController::chooseAdb()
{
    co_await _askForAdb("chooseAdb");
    co_return _adbPath.has_value();
}

QCoro::Task<> UsbTransportController::_askForAdb(const char *method)
{
    const LifetimeToken::Watch alive = lifetime();
    engine::PendingResult pending = channel().invokeMethod(method);
    const MethodResult result = co_await pending;
    alive.throwIfGone();
    _adbPath = pathReply(checked(result, method).value, method);
    _state = _adbPath ? QStringLiteral("ready") : QStringLiteral("adbMissing");
    notifyListeners();
}

QCoro::Task<MethodResult> UsbTransportController::openPlatformTools()
{
    engine::PendingResult pending = channel().invokeMethod("openPlatformTools");
    co_return co_await pending;
}

QCoro::Task<> UsbTransportController::start(QString serial, int listenerPort, QString pairingUri)
{
    const LifetimeToken::Watch alive = lifetime();
    _state = QStringLiteral("connecting");
    _message = QStringLiteral("Preparing secure USB tunnel…");
    notifyListeners();
    engine::PendingResult pending =
        channel().invokeMethod("startUsb", engine::ValueMap{{"serial", serial.toStdString()},
                                                            {"listenerPort", listenerPort},
                                                            {"pairingUri", pairingUri.toStdString()}});
    const MethodResult result = co_await pending;
    alive.throwIfGone();
    checked(result, "startUsb");
}

QCoro::Task<> UsbTransportController::stop()
{
    const LifetimeToken::Watch alive = lifetime();
    engine::PendingResult pending = channel().invokeMethod("stopUsb");
    const MethodResult result = co_await pending;
    alive.throwIfGone();
    checked(result, "stopUsb");
    _state = QStringLiteral("idle");
    _message.reset();
    notifyListeners();
}

void UsbTransportController::handleEvent(const std::string &, const engine::Value &event)
{
    const HostEventEntries entries(event);
    if (auto state = entries.text("state"))
        _state = std::move(*state);
    _message = entries.text("message");
    notifyListeners();
}

} // namespace palimo::app
