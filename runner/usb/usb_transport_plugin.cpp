#include "usb_transport_plugin.h"

#include "engine/channel_names.h"
#include "engine/dispatch_queue.h"
#include "engine/main_queue.h"
#include "runner/plugin_support/channel_arguments.h"
#include "runner/usb/usb_error.h"
#include "runner/usb/usb_link_check.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

namespace palimo::runner {

using engine::MethodResult;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

namespace {

constexpr auto kMonitorInterval = std::chrono::seconds(1);
const char *const kAdbRequired = "Android SDK Platform Tools is required for USB.";

QString devicePortWord()
{
    return QStringLiteral("tcp:%1").arg(kDevicePort);
}

} // namespace

UsbTransportPlugin::UsbTransportPlugin(AdbLocator locator, QWidget *window)
    : _settings(locator.settings()), _runner(locator), _chooser(locator.settings(), window),
      // The queue may lose the plugin's last reference inside its own work.
      _workQueue(engine::DispatchQueue::create("palimo.usb"))
{}

UsbTransportPlugin::~UsbTransportPlugin()
{
    // Nothing runs on the queue now (its work holds the plugin), so the
    // monitor can be cancelled from here.
    if (_monitor)
        _monitor->cancel();
}

std::shared_ptr<UsbTransportPlugin> UsbTransportPlugin::registerWith(engine::PluginRegistrar &registrar,
                                                                     AdbLocator locator, QWidget *window)
{
    return attach(registrar, std::make_shared<UsbTransportPlugin>(std::move(locator), window),
                  {engine::channels::kUsbTransport, engine::channels::kUsbTransportEvents});
}

void UsbTransportPlugin::handle(const engine::MethodCall &call, engine::MethodReply reply)
{
    const std::string &method = call.method;
    if (method == "findAdb") {
        const auto adb = _runner.locator().findAdb();
        reply.success(adb ? Value(adb->toStdString()) : Value());
    } else if (method == "chooseAdb") {
        _chooser.choose(std::move(reply));
    } else if (method == "openPlatformTools") {
        const QString page = _settings.platformToolsPage();
        if (QDesktopServices::openUrl(QUrl(page)))
            reply.success();
        else // App shows the address, so the user can open it by hand
            reply.error("browserUnavailable", "No web browser could open " + page.toStdString(),
                        Value(page.toStdString()));
    } else if (method == "listUsbDevices") {
        _perform(std::move(reply), [](UsbTransportPlugin &self) {
            ValueList maps;
            for (const AdbDevice &device : self._listDevices())
                maps.emplace_back(device.toMap());
            return Value(std::move(maps));
        });
    } else if (method == "startUsb") {
        _startUsb(std::move(reply), call.arguments);
    } else if (method == "stopUsb") {
        _stopUsb(std::move(reply));
    } else {
        reply.notImplemented();
    }
}

void UsbTransportPlugin::_perform(engine::MethodReply reply, Operation operation)
{
    auto pending = std::make_shared<engine::MethodReply>(std::move(reply));
    _workQueue->async([self = shared_from_this(), pending, operation = std::move(operation)]() mutable {
        MethodResult result;
        try {
            result = MethodResult::success(operation(*self));
        } catch (const UsbError &error) {
            if (error.isAdbMissing()) {
                self->_emit({{"state", "adbMissing"}, {"message", kAdbRequired}});
                result = MethodResult::error("ADB_MISSING", error.what());
            } else {
                self->_emit({{"state", "error"}, {"message", error.what()}});
                result = MethodResult::error("USB_ERROR", error.what());
            }
        } catch (const std::exception &error) {
            self->_emit({{"state", "error"}, {"message", error.what()}});
            result = MethodResult::error("USB_ERROR", error.what());
        }
        // The reply is touched on the main thread only.
        engine::postToMain([pending = std::move(pending), result = std::move(result)] { pending->send(result); });
    });
}

void UsbTransportPlugin::_startUsb(engine::MethodReply reply, const engine::Value &arguments)
{
    const ChannelArguments entries(arguments);
    const auto serial = entries.text("serial");
    const auto port = entries.integer("listenerPort");
    const auto link = entries.text("pairingUri");
    if (!serial || !port || !link)
        return reply.error("ARGUMENT", "USB setup arguments are incomplete");
    _perform(std::move(reply), [serial = QString::fromStdString(*serial), port = *port,
                                link = QString::fromStdString(*link)](UsbTransportPlugin &self) {
        if (!isValidSerial(serial))
            throw UsbError::message(QStringLiteral("The Android device serial is invalid"));
        if (port < 1 || port > 65535)
            throw UsbError::message(QStringLiteral("The receiver port is invalid"));
        if (!isValidUsbPairingLink(link))
            throw UsbError::message(QStringLiteral("The USB pairing link is invalid"));
        // A setting anyone with the user's files can change, and it reaches
        // the phone's shell as a bare word: read once, and checked first.
        const QString activity = self._settings.companionActivity();
        if (!isAndroidComponentName(activity))
            throw UsbError::message(QStringLiteral("The companion app activity setting (%1) is not an Android "
                                                   "component name such as com.example.app/.MainActivity")
                                        .arg(QLatin1String(UsbSettings::kCompanionActivityKey)));
        self._startTunnel(serial, static_cast<int>(port), link, activity);
        return Value();
    });
}

void UsbTransportPlugin::_startTunnel(const QString &serial, int listenerPort, const QString &pairingUri,
                                      const QString &activity)
{
    const QList<AdbDevice> devices = _listDevices();
    const auto device =
        std::find_if(devices.begin(), devices.end(), [&](const AdbDevice &d) { return d.serial == serial; });
    if (device == devices.end())
        throw UsbError::message(QStringLiteral("The selected USB device is no longer connected"));
    if (device->state == QLatin1String("unauthorized"))
        throw UsbError::message(QStringLiteral("Unlock Android and approve the USB debugging prompt"));
    if (device->state != QLatin1String("device"))
        throw UsbError::message(QStringLiteral("The selected USB device is ") + device->state);

    // Kept even when a later step fails, so the monitor and the removal know
    // the phone the tunnel may be on.
    _setActiveSerial(serial);
    _activeListenerPort = listenerPort;
    _installReverse(serial, listenerPort);
    _runAdb({QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("am"), QStringLiteral("start"),
             QStringLiteral("-W"), QStringLiteral("-a"), QStringLiteral("android.intent.action.VIEW"),
             QStringLiteral("-d"), QLatin1Char('\'') + pairingUri + QLatin1Char('\''), QStringLiteral("-n"), activity});
    _tunnelReady = true;
    _emit({{"state", "tunnelReady"},
           {"serial", serial.toStdString()},
           {"message", "USB tunnel ready. Approve screen capture on Android."}});
    _startMonitoring();
}

void UsbTransportPlugin::_stopUsb(engine::MethodReply reply)
{
    auto pending = std::make_shared<engine::MethodReply>(std::move(reply));
    _workQueue->async([self = shared_from_this(), pending]() mutable {
        self->_stopMonitoring();
        self->_removeActiveReverse(&self->_quitting);
        self->_setActiveSerial(std::nullopt);
        self->_activeListenerPort.reset();
        self->_tunnelReady = false;
        self->_emit({{"state", "stopped"}});
        engine::postToMain([pending = std::move(pending)] { pending->success(); });
    });
}

QList<AdbDevice> UsbTransportPlugin::_listDevices() const
{
    return AdbDevice::parseList(_runAdb({QStringLiteral("devices"), QStringLiteral("-l")}));
}

QString UsbTransportPlugin::_runAdb(const QStringList &arguments) const
{
    return _runner.run(arguments, &_quitting);
}

void UsbTransportPlugin::_installReverse(const QString &serial, int listenerPort)
{
    try {
        _runAdb(
            {QStringLiteral("-s"), serial, QStringLiteral("reverse"), QStringLiteral("--remove"), devicePortWord()});
    } catch (const std::exception &) {
        // Usually there was no tunnel to remove; the install below decides.
    }
    _runAdb({QStringLiteral("-s"), serial, QStringLiteral("reverse"), QStringLiteral("--no-rebind"), devicePortWord(),
             QStringLiteral("tcp:%1").arg(listenerPort)});
}

void UsbTransportPlugin::_removeActiveReverse(const std::atomic<bool> *abort)
{
    const std::optional<QString> serial = _activeSerial;
    if (!serial || !isValidSerial(*serial))
        return;
    try {
        _runner.run(
            {QStringLiteral("-s"), *serial, QStringLiteral("reverse"), QStringLiteral("--remove"), devicePortWord()},
            abort);
    } catch (const std::exception &) {
        // The phone may be gone already; there is nothing left to undo then.
    }
}

void UsbTransportPlugin::removeBeforeQuit(QuitTurn turn)
{
    // An install still queued or running must not come after the removal:
    // from here on the queue's commands end early or are refused, and the
    // removal queued behind them is the last adb call.
    _quitting = true;
    _workQueue->async([self = shared_from_this(), turn = std::move(turn)] {
        self->_removeActiveReverse(turn.expired.get());
        turn.done();
    });
}

void UsbTransportPlugin::_setActiveSerial(std::optional<QString> serial)
{
    _activeSerial = std::move(serial);
}

void UsbTransportPlugin::_startMonitoring()
{
    _stopMonitoring();
    _monitor = _workQueue->scheduleRepeating(kMonitorInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->_monitorDevice();
    });
}

void UsbTransportPlugin::_stopMonitoring()
{
    if (_monitor) {
        _monitor->cancel();
        _monitor.reset();
    }
    _monitorBusy = false;
}

void UsbTransportPlugin::_monitorDevice()
{
    const std::optional<QString> active = _activeSerial;
    if (_monitorBusy || !active)
        return;
    _monitorBusy = true;
    const QString serial = *active;
    try {
        const QList<AdbDevice> devices = _listDevices();
        const bool present = std::any_of(devices.begin(), devices.end(), [&](const AdbDevice &d) {
            return d.serial == serial && d.state == QLatin1String("device");
        });
        if (present) {
            if (!_tunnelReady && _activeListenerPort) {
                try {
                    _installReverse(serial, *_activeListenerPort);
                    _tunnelReady = true;
                    _emit({{"state", "tunnelReady"},
                           {"serial", serial.toStdString()},
                           {"message", "USB tunnel restored."}});
                } catch (const std::exception &) {
                    // The next tick tries again.
                }
            }
        } else if (_tunnelReady) {
            _tunnelReady = false;
            _emit({{"state", "disconnected"},
                   {"serial", serial.toStdString()},
                   {"message", "USB cable disconnected. Waiting to reconnect…"}});
        }
    } catch (const std::exception &error) {
        if (_tunnelReady) {
            _tunnelReady = false;
            _emit({{"state", "error"}, {"serial", serial.toStdString()}, {"message", error.what()}});
        }
    }
    _monitorBusy = false;
}

} // namespace palimo::runner
